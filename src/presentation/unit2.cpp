// SPDX-License-Identifier: MIT
// The presentation window (Form2): the slide-show view, its close button, the logo overlay and the
// slide loading.

#include "unit2.h"

#include "AppFonts.h"
#include "ErrorReport.h"
#include "LogoOverlay.h"
#include "PointerHider.h"
#include "SlideLoading.h"
#include "SlideSettingsSource.h"
#include "SlideShowView.h"
#include "WindowBuffer.h"
#include "WindowKinds.h"

#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

TForm2* Form2 = nullptr;

namespace {

const QSize DesignSize(771, 450);

} // namespace

TForm2::TForm2(QWidget* owner) : QWidget(owner, WindowKinds::presentation(false)) {
    setWindowTitle(QStringLiteral("Slide Show Prezentace"));
    setFont(AppFonts::tahoma(11));
    setGeometry(QRect(QPoint(0, 0), DesignSize));

    SlideShow = new SlideShowView(this);
    SlideShow->setGeometry(rect());

    ZavritBut = new QToolButton(SlideShow);
    ZavritBut->setText(QStringLiteral("X"));
    ZavritBut->setAutoRaise(true);
    ZavritBut->setFocusPolicy(Qt::NoFocus);
    ZavritBut->setFont(AppFonts::tahoma(19, true));
    ZavritBut->setStyleSheet(
        QStringLiteral("QToolButton { color: white; background: transparent; border: none; }"));
    ZavritBut->setGeometry(696, 16, 23, 22);
    connect(ZavritBut, &QToolButton::clicked, this,
            [this] { ErrorReport::guard([this] { ZavritButClick(ZavritBut); }); });

    Logo = new LogoOverlay(SlideShow);
    Logo->setGeometry(24, 16, 193, 121);

    NactiSlideBut = new QPushButton(QStringLiteral("NactiSlideBut"), SlideShow);
    NactiSlideBut->setGeometry(512, 16, 75, 25);
    NactiSlideBut->hide();
    connect(NactiSlideBut, &QPushButton::clicked, this,
            [this] { ErrorReport::guard([this] { NactiSlideButClick(NactiSlideBut); }); });

    new PointerHider(this);
}

void TForm2::setSettingsSource(const SlideSettingsSource* source) {
    m_settings = source;
}

void TForm2::NactiSlideButClick(QObject*) {
    if (!m_settings || !QFileInfo(m_settings->slideDirectoryText()).isDir())
        return;
    SlideLoading::fillFromFolder(*SlideShow, m_settings->slideDirectoryText(),
                                 m_settings->rotateIntervalValue() * 1000, m_settings->slideOrder(),
                                 m_settings->subfoldersIncluded());
    if (!isVisible())
        prepareOpening(screen());
}

void TForm2::prepareOpening(const QScreen* where) {
    const QSize size = openingSize(where);
    SlideShow->prepareBackground(size);
    SlideShow->prepareDecoding();
    // Opened without a border: a native window made with another frame
    // would be made again, without its buffer.
    setWindowFlags(WindowKinds::presentation(true));
    WindowBuffer::prepare(*this, size);
}

QSize TForm2::openingSize(const QScreen* where) const {
    const bool fullScreen = m_settings && m_settings->fullScreenChecked();
    return fullScreen && where ? where->availableGeometry().size() : DesignSize;
}

void TForm2::OpenPresentation(QScreen* where) {
    const bool fullScreen = m_settings && m_settings->fullScreenChecked();
    // Without a border: maximised, the window covers the screen; normal, it
    // keeps its size at the screen's top-left corner. Maximised, not the
    // window manager's full-screen state, which (like a bare window the size
    // of the screen) is stacked over the settings window and the error report.
    setWindowFlags(WindowKinds::presentation(true));
    if (where)
        setScreen(where);
    else
        where = screen();
    // The window manager maximises a window on the screen it lies on.
    setWindowState(Qt::WindowNoState);
    setGeometry(QRect(where ? where->geometry().topLeft() : QPoint(0, 0), DesignSize));
    if (fullScreen)
        setWindowState(Qt::WindowMaximized);
    show();
    raise();
    activateWindow();
    m_opened = true;
    placeCloseButton();
    SlideShow->setFocus(Qt::ActiveWindowFocusReason);
    NactiSlideButClick(this);
}

void TForm2::ZavritButClick(QObject*) {
    close();
}

void TForm2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    SlideShow->setGeometry(rect());
    if (m_opened)
        placeCloseButton();
}

// 50 px from the right edge and 25 px below the top. The window manager may
// change the size after opening, so the place follows the size.
void TForm2::placeCloseButton() {
    const QScreen* where = screen();
    const int top = where ? geometry().top() - where->geometry().top() : 0;
    ZavritBut->move(width() - 50, top + 25);
}
