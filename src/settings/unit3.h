#pragma once

#include "SlideSettingsSource.h"

#include <QWidget>
#include <functional>

// The settings window; its controls are the settings.
class TForm3 : public QWidget, public SlideSettingsSource {
    Q_OBJECT
public:
    explicit TForm3(QWidget* owner = nullptr);

    // The program folder, set once by the start window before the first load.
    void setSystemDirectory(const QString& folder) { m_systemDirectory = folder; }

    // The last step of the settings load, and the "Aktualizace" action.
    std::function<void()> UpdateCheck;
    std::function<void()> UpdaterLaunch;

    void NacistButClick(QObject* sender);

    QString slideDirectoryText() const override;
    int rotateIntervalValue() const override;
    bool fullScreenChecked() const override;

private:
    QString m_systemDirectory;
};

extern TForm3* Form3;
