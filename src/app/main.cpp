// SPDX-License-Identifier: MIT
// Program entry: creates the three windows hidden, wires them together and
// runs the event loop, which shows the start window.

#include "AppFonts.h"
#include "ErrorReport.h"
#include "GradientLabel.h"
#include "HelperDecoder.h"
#include "OwnedWindowState.h"
#include "PictureLoader.h"
#include "PlatformChoice.h"
#include "ProgramFolder.h"
#include "ScreenSaverHold.h"
#include "SlideShowView.h"
#include "UpdateCheck.h"
#include "UpdaterLaunch.h"
#include "unit1.h"
#include "unit2.h"
#include "unit3.h"

#include <QApplication>

int main(int argc, char** argv) {
    const QByteArray platform = PlatformChoice::platformFor(PlatformChoice::current(argc, argv));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    // The choice is the program's own: the updater it starts gets the
    // session's environment as it was.
    if (!platform.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    // Not the display name: on X11 that one is appended to every window title.
    QApplication::setApplicationName(ErrorReport::applicationTitle());
    AppFonts::registerTahoma();

    // The slides' pictures are decoded in confined helper processes, started
    // now so that the first picture does not wait for them.
    const auto decoder = std::make_shared<HelperDecoder>(ProgramFolder::file(
        QCoreApplication::applicationDirPath(), QStringLiteral("DecodeHelper")));
    PictureLoader::setProgramDecode(
        [decoder](const QString& path, const DrawTarget& target, qint64 limit,
                  const CancelCheck& cancelled) {
            return decoder->decode(path, target, limit, cancelled);
        },
        [decoder](const DrawTarget& target) { decoder->warm(target); });

    // Creation order matters: the start window's creation handler sets the
    // program folder that the other two windows are given.
    Form1 = new TForm1;
    Form2 = new TForm2(Form1);
    Form3 = new TForm3(Form1);

    new OwnedWindowState(Form2);
    new OwnedWindowState(Form3);
    new ScreenSaverHold(Form2);

    // Every window is handed the others it uses here, and nowhere else.
    Form1->setWindows(Form2, Form3);
    Form2->setSettingsSource(Form3);
    Form3->setSystemDirectory(Form1->SystemDirectory);
    Form3->setLogoOverlay(Form2->Logo);
    TForm1* start = Form1;
    Form3->UpdateCheck = [start] { RunUpdateCheck(start->SystemDirectory, start->Verze->text()); };
    Form3->UpdaterLaunch = [start] {
        RunUpdaterLaunch(start->SystemDirectory, [start] { start->close(); });
    };

    Form1->show();
    const int code = app.exec();
    delete Form1;
    return code;
}
