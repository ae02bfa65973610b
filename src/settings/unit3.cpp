#include "unit3.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* owner) : QWidget(owner, Qt::Window) {
    setWindowTitle(QStringLiteral("Nastavení Slide Show"));
    resize(459, 280);
}

void TForm3::NacistButClick(QObject*) {
    if (UpdateCheck)
        UpdateCheck();
}

QString TForm3::slideDirectoryText() const {
    return {};
}
int TForm3::rotateIntervalValue() const {
    return 6;
}
bool TForm3::fullScreenChecked() const {
    return false;
}
