// SPDX-License-Identifier: MIT
// The settings window (Form3): the four settings as controls, their load and save, and the update
// button.

#include "unit3.h"

#include "AppFonts.h"
#include "ErrorReport.h"
#include "FolderEdit.h"
#include "IntervalEdit.h"
#include "LogoOverlay.h"
#include "PanelCheckBox.h"
#include "ProgramFolder.h"
#include "RoundedPanel.h"
#include "SettingsFile.h"
#include "SmoothButton.h"
#include "WindowCentring.h"
#include "WindowKinds.h"
#include "Wiring.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

// Builds the settings window and moves the settings between its controls and SlideShow.cfg.
// NacistButClick fills the controls and UlozitButClick saves them, both through a SettingsFile
// made for that one call. Between the two the controls themselves hold the values: the getters for
// folder, interval and full screen read them directly, so a change shows there before it is saved.
// The system directory, logo overlay and UpdateCheck have to be set before the first load.
TForm3* Form3 = nullptr;

namespace {

// The label takes its place from the field's geometry, so the field must be positioned first. A
// field at x 160 gets a label from 0 to 156, right-aligned, which leaves a gap of 4.
QLabel* fieldLabel(const QString& caption, QWidget* field, QWidget* panel) {
    auto* label = new QLabel(caption, panel);
    const QRect at = field->geometry();
    label->setGeometry(0, at.top(), at.left() - 4, at.height());
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

template <typename Handler> void onClick(QAbstractButton* button, Handler handler) {
    // The guard sits inside the slot so that a handler's exception is dealt with before it reaches
    // Qt. Code that calls a handler directly bypasses the guard and gets the exception itself.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button, handler] { ErrorReport::guard([&] { handler(button); }); });
}

} // namespace

TForm3::TForm3(QWidget* owner)
    : QWidget(owner, WindowKinds::settingsWindow()),
      m_centring(new WindowCentring(this, WindowCentring::Area::WorkArea)) {
    setWindowTitle(QStringLiteral("Nastavení Slide Show"));
    setFixedSize(459, 280);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setFont(AppFonts::tahoma(11));

    Panel1 = new RoundedPanel(this);
    Panel1->setGeometry(8, 8, 449, 273);

    SlideDirectory = new FolderEdit(Panel1);
    SlideDirectory->setGeometry(160, 16, 257, 21);
    fieldLabel(QStringLiteral("Slide Show Directory:"), SlideDirectory, Panel1);

    RotateInterval = new IntervalEdit(Panel1);
    RotateInterval->setGeometry(160, 48, 121, 22);
    QLabel* intervalLabel = fieldLabel(QStringLiteral("Rotate interval: "), RotateInterval, Panel1);
    QPalette blackText = intervalLabel->palette();
    blackText.setColor(QPalette::WindowText, Qt::black);
    intervalLabel->setPalette(blackText);

    FullScreen = new PanelCheckBox(QStringLiteral("Full Screen"), Panel1);
    FullScreen->setGeometry(160, 76, 120, 20);
    LogoVisible = new PanelCheckBox(QStringLiteral("Logo"), Panel1);
    LogoVisible->setGeometry(160, 94, 120, 20);
    // This follows clicked, which setChecked does not emit, so the load can set the box without
    // running the handler and has to update the overlay itself.
    onClick(LogoVisible, [this](QObject* sender) { LogoVisibleClick(sender); });

    AktualizaceBut = new SmoothButton(QStringLiteral("Aktualizace"), QColor(0, 128, 0), Panel1);
    AktualizaceBut->setGeometry(17, 218, 115, 35);
    onClick(AktualizaceBut, [this](QObject* sender) { AktualizaceButClick(sender); });
    ZavritBut = new SmoothButton(QStringLiteral("Zavřít"), QColor(255, 0, 0), Panel1);
    ZavritBut->setGeometry(219, 218, 90, 35);
    onClick(ZavritBut, [this](QObject* sender) { ZavritButClick(sender); });
    UlozitBut = new SmoothButton(QStringLiteral("Uložit"), QColor(0, 255, 0), Panel1);
    UlozitBut->setGeometry(315, 218, 115, 35);
    onClick(UlozitBut, [this](QObject* sender) { UlozitButClick(sender); });

    NacistBut = new QPushButton(QStringLiteral("Nacist CFG"), Panel1);
    NacistBut->setGeometry(17, 187, 75, 25);
    NacistBut->setFocusPolicy(Qt::NoFocus);
    NacistBut->hide();
    onClick(NacistBut, [this](QObject* sender) { NacistButClick(sender); });

    // Each call continues from the control the previous one ended with, so the calls must stay in
    // this order to form one chain.
    setTabOrder(SlideDirectory, ZavritBut);
    setTabOrder(ZavritBut, UlozitBut);
    setTabOrder(UlozitBut, RotateInterval);
    setTabOrder(RotateInterval, AktualizaceBut);
    // The window is not shown yet; Qt remembers the choice and gives this field the focus once the
    // window becomes active.
    SlideDirectory->setFocus();
}

void TForm3::NacistButClick(QObject*) {
    const SettingsFile file(m_systemDirectory);
    const SlideSettings settings = file.load();
    m_fileOnly = file.loadFileOnly();
    SlideDirectory->setText(settings.slideDirectory);
    FullScreen->setChecked(settings.fullScreen);
    LogoVisible->setChecked(settings.logoVisible);
    RotateInterval->setValue(settings.rotateInterval);

    LogoOverlay& logo = logoOverlay();
    logo.setVisible(LogoVisible->isChecked());
    const QString logoFile = ProgramFolder::file(m_systemDirectory, QStringLiteral("Logo.png"));
    // Without the file the overlay keeps the picture it had. A file that exists but cannot be
    // opened or decoded hands over a null image.
    if (QFileInfo(logoFile).isFile()) {
        QFile file(logoFile);
        QImage picture;
        if (file.open(QIODevice::ReadOnly))
            picture = QImage::fromData(file.readAll());
        logo.setPicture(picture);
    }

    // By running last, a check that throws finds the controls, the file-only settings and the logo
    // already loaded.
    wired(UpdateCheck, "The settings window's update check")();
}

void TForm3::UlozitButClick(QObject*) {
    SlideSettings settings;
    settings.slideDirectory = SlideDirectory->text();
    settings.fullScreen = FullScreen->isChecked();
    settings.logoVisible = LogoVisible->isChecked();
    // The text is read without limiting, so an empty field gives 0 here, and a value still being
    // edited can lie outside 1 to 999.
    settings.rotateInterval = RotateInterval->value();
    SettingsFile(m_systemDirectory).save(settings);
    hide();
}

void TForm3::ZavritButClick(QObject*) {
    hide();
}

void TForm3::LogoVisibleClick(QObject*) {
    logoOverlay().setVisible(LogoVisible->isChecked());
}

LogoOverlay& TForm3::logoOverlay() const {
    // The pointer is looked up at each use because setLogoOverlay can only be called after
    // construction.
    return wired(m_logo, "The settings window's logo overlay");
}

void TForm3::AktualizaceButClick(QObject*) {
    wired(UpdaterLaunch, "The settings window's updater launch")();
}

QString TForm3::slideDirectoryText() const {
    return SlideDirectory->text();
}

int TForm3::rotateIntervalValue() const {
    // Callers must expect 0, which stands for an empty field.
    return RotateInterval->value();
}

bool TForm3::fullScreenChecked() const {
    return FullScreen->isChecked();
}

void TForm3::showEvent(QShowEvent* event) {
    // Only the first show places the window; later ones leave it where the user moved it.
    if (!m_placed) {
        m_placed = true;
        // Centred on the screen of the window that owns it. A window's screen
        // follows its place, so it is moved onto that screen first.
        if (QScreen* where = parentWidget() ? parentWidget()->window()->screen() : nullptr) {
            setScreen(where);
            move(where->availableGeometry().topLeft());
        }
        m_centring->centre();
    }
    QWidget::showEvent(event);
}

// The close box acts as "Zavřít", which takes the focus first.
void TForm3::closeEvent(QCloseEvent* event) {
    // Closing by the window frame moves the focus to no other control, so the field's own focus
    // handling would not settle the text. With this call "1500" becomes "999" before the getters
    // are next asked.
    if (RotateInterval->hasFocus())
        RotateInterval->applyRange();
    event->accept();
}
