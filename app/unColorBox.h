#pragma once
// A colour choice list: the standard and extended colours, a few system
// colours, the default colour, the colour the user picked, and "Custom..."
// which opens the colour dialog. Each item shows a swatch and a name.
#include <QColor>
#include <QComboBox>

#include <functional>

class TColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorBox(QWidget *parent = nullptr);

    QColor Selected() const;
    // Selects the item of that colour; a colour not in the list becomes the
    // picked colour item.
    void SetSelected(const QColor &color);

    // The colour the "Default" item stands for.
    void SetDefaultColor(const QColor &color);
    // Texts of the "Default" and "Custom..." items.
    void SetItemTexts(const QString &defaultText, const QString &customText);
    // The named colours come first in the list, the standard ones, then the
    // system ones. Names are given in that order; an empty one keeps its item.
    static constexpr int NamedColorCount = 25;
    void SetColorNames(const QStringList &names);

    // Hook for the colour dialog, so tests can answer it; by default
    // QColorDialog::getColor with the current colour.
    std::function<QColor(const QColor &initial)> PickColor;

signals:
    void ColorChanged(const QColor &color);

private:
    void itemActivated(int index);
    int customIndex() const { return count() - 1; }
    int defaultIndex() const;
    int pickedIndex() const;
    int findColor(const QColor &color) const;
    void setPicked(const QColor &color);

    int lastIndex_ = -1;
};
