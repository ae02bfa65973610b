// SPDX-License-Identifier: MIT
// The settings window (Form3): the four settings as controls, their load and save, and the update
// button.
#pragma once

#include "SettingsFile.h"
#include "SlideSettingsSource.h"

#include <QWidget>
#include <functional>

class FolderEdit;
class IntervalEdit;
class LogoOverlay;
class PanelCheckBox;
class QPushButton;
class RoundedPanel;
class SmoothButton;
class WindowCentring;

// The settings window; its controls are the settings.
class TForm3 : public QWidget, public SlideSettingsSource {
    Q_OBJECT
public:
    explicit TForm3(QWidget* owner = nullptr);

    // The program folder, set once by the start window before the first load.
    void setSystemDirectory(const QString& folder) { m_systemDirectory = folder; }
    // The presentation's logo overlay, which the logo setting shows or hides.
    void setLogoOverlay(LogoOverlay* logo) { m_logo = logo; }

    // The last step of the settings load, and the "Aktualizace" action. Plain
    // functions called in the handler, not signals: an update failure must
    // reach the handler's caller as an exception, which may not cross Qt's
    // signal machinery.
    std::function<void()> UpdateCheck;
    std::function<void()> UpdaterLaunch;

    // The settings load: fills the controls from SlideShow.cfg, applies the
    // logo setting and picture to the presentation, then runs UpdateCheck.
    void NacistButClick(QObject* sender);
    // The settings save: creates a missing slide folder, writes the four keys
    // and hides the window; a failure throws and leaves the window as it is.
    void UlozitButClick(QObject* sender);
    void ZavritButClick(QObject* sender);
    void LogoVisibleClick(QObject* sender);
    void AktualizaceButClick(QObject* sender);

    QString slideDirectoryText() const override;
    int rotateIntervalValue() const override;
    bool fullScreenChecked() const override;
    SlideOrder slideOrder() const override { return m_fileOnly.order; }
    bool subfoldersIncluded() const override { return m_fileOnly.subfolders; }
    // Whether the presentation opens by itself once the start sequence has run.
    bool autoStart() const { return m_fileOnly.autoStart; }

    RoundedPanel* Panel1;
    FolderEdit* SlideDirectory;
    IntervalEdit* RotateInterval;
    PanelCheckBox* FullScreen;
    PanelCheckBox* LogoVisible;
    SmoothButton* AktualizaceBut;
    SmoothButton* ZavritBut;
    SmoothButton* UlozitBut;
    QPushButton* NacistBut;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    LogoOverlay& logoOverlay() const;

    QString m_systemDirectory;
    // As the last settings load read them.
    FileOnlySettings m_fileOnly;
    LogoOverlay* m_logo = nullptr;
    WindowCentring* m_centring;
    bool m_placed = false;
};

extern TForm3* Form3;
