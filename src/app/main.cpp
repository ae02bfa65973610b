#include "AppFonts.h"
#include "ErrorReport.h"
#include "unit1.h"
#include "unit2.h"
#include "unit3.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(ErrorReport::applicationTitle());
    AppFonts::registerTahoma();

    Form1 = new TForm1;
    Form2 = new TForm2(Form1);
    Form3 = new TForm3(Form1);
    Form2->setSettingsSource(Form3);
    Form3->setSystemDirectory(Form1->SystemDirectory);

    Form1->show();
    const int code = app.exec();
    delete Form1;
    return code;
}
