// SPDX-License-Identifier: MIT
// The presentation window (Form2): the slide-show view, its close button, the logo overlay and the
// slide loading.
#pragma once

#include <QWidget>

class LogoOverlay;
class QPushButton;
class QScreen;
class QToolButton;
class SlideSettingsSource;
class SlideShowView;

// The presentation window: the slide-show view over the whole client area,
// with the close button, the logo overlay and the hidden slide-loading
// button lying over it.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* owner = nullptr);

    // Where the slide loading and opening read the settings.
    void setSettingsSource(const SlideSettingsSource* source);

    // The slide loading: fills the view from the slide folder and sets it up.
    void NactiSlideButClick(QObject* sender);
    // Opening the presentation (the start window's "Pokračovat") on `where`,
    // the start window's screen; without one, on the window's own screen.
    void OpenPresentation(QScreen* where = nullptr);
    void ZavritButClick(QObject* sender);

    SlideShowView* SlideShow = nullptr;
    QToolButton* ZavritBut = nullptr;
    LogoOverlay* Logo = nullptr;
    QPushButton* NactiSlideBut = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCloseButton();
    // The view's size once opened on `where`: maximised, the screen's free
    // area; else the design size.
    QSize openingSize(const QScreen* where) const;
    // While hidden: makes what the first frame on `where` needs ready, so
    // that opening paints it at once: the background and the window's buffer.
    void prepareOpening(const QScreen* where);

    const SlideSettingsSource* m_settings = nullptr;
    bool m_opened = false;
};

extern TForm2* Form2;
