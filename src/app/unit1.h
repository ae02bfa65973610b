// SPDX-License-Identifier: MIT
// The start window (Form1): title, version, pictures, its two buttons and the timed start sequence.
#pragma once

#include "StartSequence.h"

#include <QString>
#include <QWidget>

class GradientLabel;
class LinkLabel;
class QTimer;
class ReflectionPicture;
class SmoothButton;
class TForm2;
class TForm3;

// The start window and main window: title, version, pictures, the two buttons,
// the program folder and the timer that runs the start sequence.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    // The program folder, set once by FormCreate.
    QString SystemDirectory;
    // "" before FormCreate, "START" after it, "RUN" once the start sequence succeeded.
    QString StavSystemu;
    QTimer* Timer1 = nullptr;

    GradientLabel* CelkovaCena = nullptr;
    // Its text is the program version.
    GradientLabel* Verze = nullptr;
    LinkLabel* HTMLabel1 = nullptr;
    ReflectionPicture* MakerLogo = nullptr;
    ReflectionPicture* Logo = nullptr;
    SmoothButton* PokracovatBut = nullptr;
    SmoothButton* NastavitBut = nullptr;

    // The windows the start window opens and whose loads its start sequence runs.
    void setWindows(TForm2* presentation, TForm3* settingsWindow);

    void FormCreate();
    void Timer1Timer(QObject* sender);
    void PokracovatButClick(QObject* sender);
    void NastavitButClick(QObject* sender);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TForm2& presentation() const;
    TForm3& settingsWindow() const;

    TForm2* m_presentation = nullptr;
    TForm3* m_settingsWindow = nullptr;
    StartSequence m_startSequence;
};

extern TForm1* Form1;
