#include "unit2.h"

#include "LogoOverlay.h"
#include "SlideSettingsSource.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* owner) : QWidget(owner, Qt::Window) {
    setWindowTitle(QStringLiteral("Slide Show Prezentace"));
    resize(771, 450);
    Logo = new LogoOverlay(this);
    Logo->setGeometry(24, 16, 193, 121);
}

void TForm2::setSettingsSource(const SlideSettingsSource* source) { m_settings = source; }

void TForm2::NactiSlideButClick(QObject*) {}

void TForm2::OpenPresentation() {
    show();
    raise();
}

void TForm2::ZavritButClick(QObject*) { close(); }
