#pragma once

#include <QWidget>

class LogoOverlay;
class SlideSettingsSource;

// The presentation window.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* owner = nullptr);

    // Where the slide loading and opening read the settings.
    void setSettingsSource(const SlideSettingsSource* source);

    // The slide loading.
    void NactiSlideButClick(QObject* sender);
    // Opening the presentation (the start window's "Pokračovat").
    void OpenPresentation();
    void ZavritButClick(QObject* sender);

    LogoOverlay* Logo = nullptr;

private:
    const SlideSettingsSource* m_settings = nullptr;
};

extern TForm2* Form2;
