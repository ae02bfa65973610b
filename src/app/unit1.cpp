// SPDX-License-Identifier: MIT
// The start window (Form1): title, version, pictures, its two buttons and the timed start sequence.

#include "unit1.h"

#include "AppFonts.h"
#include "ErrorReport.h"
#include "GradientLabel.h"
#include "KalvoraArtwork.h"
#include "LinkLabel.h"
#include "ProgramFolder.h"
#include "ReflectionPicture.h"
#include "SmoothButton.h"
#include "WindowCentring.h"
#include "WindowKinds.h"
#include "Wiring.h"
#include "unit2.h"
#include "unit3.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

// Builds the start window and drives the program's start from a timer. The constructor creates the
// controls, then FormCreate finds the program folder, sets the state to "START" and starts the
// timer; the first tick runs the start sequence, whose steps call into the settings and
// presentation windows. Those windows are created later, with this one as constructor argument, so
// setWindows must be called before the event loop delivers a tick or a click.
TForm1* Form1 = nullptr;

namespace {
const char* const contactText =
    "<div align=\"center\" style=\"color:#ffffff\">"
    "Web: <a href=\"https://www.kalvora.example\" style=\"color:#0000ff\">"
    "<b>www.kalvora.example</b></a>, e-mail: "
    "<a href=\"mailto:info@kalvora.example\" style=\"color:#0000ff\">"
    "<b>info@kalvora.example</b></a><br>"
    "telefon: <b>+420 000 000 000, +420 000 000 001</b></div>";
} // namespace

// The three steps only capture this and read Timer1 when they run, because the timer does not
// exist yet while the initialiser list is being worked through.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent, WindowKinds::startWindow()),
      m_startSequence([this] { settingsWindow().NacistButClick(Timer1); },
                      [this] { presentation().NactiSlideButClick(Timer1); },
                      [this] {
                          // Asked only after the settings step has run, so the answer can reflect
                          // the loaded settings.
                          if (settingsWindow().autoStart())
                              PokracovatButClick(Timer1);
                      }) {
    // A fixed window with only a close box; it stays a normal window so that it
    // keeps the program's task-bar button.
    setWindowTitle(QStringLiteral("Kalvora Slide Show"));
    setWindowIcon(QIcon(QPixmap::fromImage(KalvoraArtwork::programIcon())));
    setFixedSize(528, 302);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    // Created in painting order: later controls lie over earlier ones.
    CelkovaCena = new GradientLabel(QStringLiteral("Kalvora Slide Show"), QColor(255, 255, 255),
                                    QColor(0, 255, 0), this);
    CelkovaCena->setFont(AppFonts::tahoma(48, true));
    CelkovaCena->setGeometry(183, 8, 339, 130);

    Verze = new GradientLabel(QStringLiteral(SLIDESHOW_VERSION), QColor(159, 224, 255),
                              QColor(0, 79, 117), this);
    Verze->setFont(AppFonts::tahoma(48, true));
    Verze->setGeometry(183, 128, 181, 50);

    HTMLabel1 = new LinkLabel(this);
    HTMLabel1->setFont(AppFonts::tahoma(11));
    QPalette contactColours = HTMLabel1->palette();
    contactColours.setColor(QPalette::WindowText, Qt::white);
    contactColours.setColor(QPalette::Link, QColor(0, 0, 255));
    HTMLabel1->setPalette(contactColours);
    HTMLabel1->setAlignment(Qt::AlignCenter);
    HTMLabel1->setText(QString::fromUtf8(contactText));
    HTMLabel1->setGeometry(8, 267, 514, 34);

    MakerLogo = new ReflectionPicture(this);
    MakerLogo->setReflection(100, 150);
    MakerLogo->setPicture(KalvoraArtwork::makerLogo());
    MakerLogo->setCursor(Qt::PointingHandCursor);
    MakerLogo->setGeometry(345, 128, 177, 81);

    // Gets its picture in FormCreate, since the file is looked for in the program folder, which is
    // not known yet here.
    Logo = new ReflectionPicture(this);
    Logo->setReflection(60, 150);
    Logo->setGeometry(8, 8, 176, 253);

    PokracovatBut = new SmoothButton(QStringLiteral("Pokračovat"), QColor(0, 255, 0), this);
    // The right edge is 407 + 115 = 522, the same as that of the title (183 + 339) and the maker's
    // logo (345 + 177). The other button ends at 295 + 106 = 401, leaving a gap of 6.
    PokracovatBut->setGeometry(407, 226, 115, 35);
    NastavitBut = new SmoothButton(QStringLiteral("Nastavit"), QColor(0, 128, 255), this);
    NastavitBut->setGeometry(295, 226, 106, 35);
    setTabOrder(PokracovatBut, NastavitBut);
    // The window's first focus: Enter right after start presses "Pokračovat".
    PokracovatBut->setFocus();
    // Click handlers run inside the guard because an exception must not travel through Qt's event
    // loop.
    connect(PokracovatBut, &QAbstractButton::clicked, this,
            [this] { ErrorReport::guard([this] { PokracovatButClick(PokracovatBut); }); });
    connect(NastavitBut, &QAbstractButton::clicked, this,
            [this] { ErrorReport::guard([this] { NastavitButClick(NastavitBut); }); });

    Timer1 = new QTimer(this);
    // The first tick comes a second after FormCreate starts the timer. The timer repeats, but once
    // the sequence has been tried, further ticks return without doing anything.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });

    (new WindowCentring(this, WindowCentring::Area::Screen))->centre();

    // Comes last because it uses Logo and Timer1. main also relies on SystemDirectory being set
    // when the constructor returns, as it passes the folder on to the settings window.
    FormCreate();
}

void TForm1::FormCreate() {
    SystemDirectory = ProgramFolder::of(QCoreApplication::applicationFilePath());
    ProgramFolder::prepareUserFolder(SystemDirectory);
    // A missing, unreadable or broken picture leaves the area empty, unreported.
    Logo->setPicture(QImage(ProgramFolder::file(SystemDirectory, QStringLiteral("LogoPRG.png"))));
    // tick() acts only on the state "START", so this is set before the timer runs.
    StavSystemu = QStringLiteral("START");
    Timer1->start();
}

void TForm1::Timer1Timer(QObject*) {
    // The state is passed by reference: tick() itself changes it to "RUN" when both loads succeed.
    m_startSequence.tick(StavSystemu);
}

void TForm1::setWindows(TForm2* presentation, TForm3* settingsWindow) {
    m_presentation = presentation;
    m_settingsWindow = settingsWindow;
}

// Reached from the button and, with autoStart, from the start sequence. The presentation is given
// the screen this window is on at that moment.
void TForm1::PokracovatButClick(QObject*) {
    presentation().OpenPresentation(screen());
}

void TForm1::NastavitButClick(QObject*) {
    TForm3& settings = settingsWindow();
    // show() alone changes nothing for settings that are already open behind another window;
    // raising and activating bring them forward.
    settings.show();
    settings.raise();
    settings.activateWindow();
}

TForm2& TForm1::presentation() const {
    return wired(m_presentation, "The start window's presentation window");
}

TForm3& TForm1::settingsWindow() const {
    return wired(m_settingsWindow, "The start window's settings window");
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing the start window ends the program, whatever else is shown.
    QWidget::closeEvent(event);
    // Ends exec() in main, which deletes this window only after that, so the handler still
    // finishes on a live object.
    QCoreApplication::quit();
}
