// SPDX-License-Identifier: MIT
#pragma once

#include "DateReader.h"
#include "DecodedPicture.h"
#include "FolderListing.h"
#include "FolderWatch.h"
#include "PictureLoader.h"
#include "ShowOrder.h"
#include "SlideBackground.h"
#include "SlideChange.h"
#include "SlideItems.h"
#include "SlideLayout.h"
#include "SlideShowTypes.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;

// The slide-show view: the slide list, the pictures loaded in the background,
// each fitted on its placeholder over the background, the rotation and the
// animated change of slide, and the keys that move through the slides.
class SlideShowView : public QWidget {
    Q_OBJECT
public:
    // The slide list as the presentation reaches it.
    class ItemList {
    public:
        int Count() const;
        SlideItem Item(int index) const;
        // Removes every slide; the position stays.
        void Clear();

    private:
        friend class SlideShowView;
        explicit ItemList(SlideShowView* view) : m_view(view) {}
        SlideShowView* m_view;
    };

    // One animation step per display frame.
    static constexpr int AnimationPeriodMs = 16;

    explicit SlideShowView(QWidget* parent = nullptr);
    ~SlideShowView() override;

    ItemList Items() { return ItemList(this); }
    // Appends one slide per file of the folder that `AFolder` (folder,
    // separator, name pattern) names, in NaturalOrder; folders never become
    // slides, and with IncludeSubfolders their files are slides too. When
    // the list held nothing before, the folder is watched while the list
    // holds it: files that appear join the list in their place, files that
    // disappear leave it (a slide on screen once the view has changed away
    // from it) and files written again are decoded again.
    void AddItemsFromFolder(const QString& AFolder, SlideItemKind AKind, bool DescriptionLocation,
                            bool CaptionLocation, bool LocationThumbHint);
    void BeginUpdate();
    void EndUpdate();

    // The order of the show; by date it settles as the dates are read, off
    // the interface thread, and orderSettled() tells when it has.
    SlideOrder Order() const { return m_order.kind(); }
    void setOrder(SlideOrder value);
    const ShowOrder& showOrder() const { return m_order; }
    bool orderIsSettled() const { return m_order.settled(); }
    // Whether AddItemsFromFolder takes the pictures of subfolders too.
    bool IncludeSubfolders() const { return m_subfolders; }
    void setIncludeSubfolders(bool value) { m_subfolders = value; }

    SlideTransitions Transitions() const { return m_transitions; }
    void setTransitions(SlideTransitions value);
    bool AspectRatio() const { return m_layout.AspectRatio; }
    void setAspectRatio(bool value);
    SlideItemMode ItemMode() const { return m_layout.ItemMode; }
    void setItemMode(SlideItemMode value);
    int RotationInterval() const { return m_rotationInterval; }
    void setRotationInterval(int milliseconds);
    bool Rotation() const { return m_rotation; }
    void setRotation(bool value);
    int FadeAnimationFactor() const { return m_fadeFactor; }
    void setFadeAnimationFactor(int value);
    int HolderAnimationFactor() const { return m_holderFactor; }
    void setHolderAnimationFactor(int value);
    SlideAnimations Animations() const { return m_animations; }
    void setAnimations(SlideAnimations value);
    bool ThumbNails() const { return m_thumbNails; }
    void setThumbNails(bool value);
    bool LoadEffect() const { return m_loadEffect; }
    void setLoadEffect(bool value);
    bool PlaceHolder() const { return m_placeHolder; }
    void setPlaceHolder(bool value);
    int PlaceHolderSpacing() const { return m_layout.PlaceHolderSpacing; }
    void setPlaceHolderSpacing(int value);
    SlideMargins Margin() const { return m_layout.Margin; }
    void setMargin(const SlideMargins& value);
    int StretchPercentage() const { return m_layout.StretchPercentage; }
    void setStretchPercentage(int value);
    SlideFill Fill() const { return m_fill; }
    void setFill(const SlideFill& value);
    SlideFill PlaceHolderFill() const { return m_placeHolderFill; }
    void setPlaceHolderFill(const SlideFill& value);
    SlideFill DescriptionFill() const { return m_descriptionFill; }
    void setDescriptionFill(const SlideFill& value);

    // The current position. Setting it shows that slide at once, without a change.
    int ItemIndex() const { return m_change.position(); }
    void setItemIndex(int index);

    // A change of slide to `index` (Right, Left, the rotation).
    void requestItem(int index);
    // One step of a running change; false when none runs any more.
    bool animationStep();
    const SlideChange& change() const { return m_change; }
    bool rotationTimerActive() const { return m_rotationTimer.isActive(); }
    bool loaderRunning() const { return m_loader.running(); }
    // Whether the list's folder is watched, and by listing it now and then.
    bool folderWatched() const { return m_watched.has_value(); }
    bool folderPolled() const { return m_watched && m_watched->watch->polling(); }

    // Renders the background for a view of `size` ahead, so that the first
    // frame at that size only copies it. A hidden view does so for its own
    // size whenever that or the fill changes.
    void prepareBackground(const QSize& size);
    // Whether the background for a view of `size` is rendered or on its way.
    bool backgroundPrepared(const QSize& size) const;
    // Starts the picture loader's thread ahead of the show, held until the
    // view is shown, so that the first decode does not wait for it.
    void prepareDecoding();

    // Paints one frame of the view at its current size.
    void paintFrame(QPainter& painter);
    QImage renderFrame();

    // The decoder the picture loader uses from its next start on.
    void setPictureDecoder(PictureLoader::Decode decode, PictureLoader::Warm warm = {});

    // The memory the decoded pictures may take together.
    void setMemoryBudget(qint64 bytes);
    qint64 memoryBudget() const { return m_items.memoryBudget(); }
    qint64 memoryUsed() const { return m_items.memoryUsed(); }

signals:
    void pictureAttached(int index);
    void changeStarted(int from, int to);
    void changeFinished(int index);
    void orderSettled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    template <typename T> void setSetting(T& field, const T& value);
    void settingChanged();
    void relayout();
    void ensureLayout();
    void clearItems();
    void stopWatching();
    void folderChanged(quint64 generation, const FolderWatch::Report& report);
    // Removes the slides of files that are gone, except those on screen,
    // which stay in m_leaving.
    void removeLeaving();
    bool onScreen(int index) const;
    SlideItems::Insertion insertion(int before, const QString& name) const;
    // The list was edited: the order follows, and the new slides' dates are read.
    void orderEdited(const ListEdit& edit);
    void orderReset();
    void readDates(std::vector<int> indices);
    // Whether the slide on screen still waits for its first picture while the loader runs.
    bool awaitsFirstPicture() const;
    // Lets the dates be read once the slide on screen has a picture.
    void releaseDates();
    void datesRead(quint64 request, const std::vector<DateReader::Date>& dates);
    void syncPlaces();
    void pictureDecoded(quint64 id, const DecodedPicture& picture);
    void animationTimerTick();
    void restartRotationTimer();
    void updateLoaderPause();
    void paintPicture(QPainter& painter, int index, int opacity, bool effect);
    bool inList(int index) const;
    // The current slide's placeholder rectangle; empty outside the list.
    QRectF currentPlaceholderRect() const;

    // The folder the whole list came from, while it is watched.
    struct WatchedFolder {
        QString folder;
        SlideItemKind kind = SlideItemKind::ikImage;
        bool description = false;
        bool caption = false;
        bool hint = false;
        quint64 generation = 0;
        std::unique_ptr<FolderWatch> watch;
    };

    SlideItems m_items;
    std::optional<WatchedFolder> m_watched;
    quint64 m_watchGeneration = 0;
    // Names of files gone whose slides are on screen.
    QStringList m_leaving;
    PictureLoader m_loader;
    ShowOrder m_order;
    std::unique_ptr<DateReader> m_dateReader;
    // Counts the edits of the list: dates read for an older list are placed by location.
    quint64 m_listVersion = 0;
    SlideChange m_change;
    SlideBackground m_background;
    SlideLayout m_layout;
    QSize m_layoutSize;

    SlideTransitions m_transitions = SlideTransitions(stFade) | stPlaceHolder;
    SlideAnimations m_animations = saBottomToTop;
    int m_rotationInterval = 6000;
    bool m_rotation = false;
    int m_fadeFactor = 6;
    int m_holderFactor = 6;
    bool m_thumbNails = false;
    bool m_loadEffect = true;
    bool m_placeHolder = true;
    SlideFill m_fill;
    SlideFill m_placeHolderFill;
    SlideFill m_descriptionFill;

    bool m_subfolders = false;
    int m_updateCount = 0;
    bool m_shown = false;
    QTimer m_rotationTimer;
    QTimer m_animationTimer;
    QElapsedTimer m_clock;
    qint64 m_nextStepAt = 0;
};
