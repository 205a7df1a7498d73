/*
 * A combo box of named colours, some palette colours, a default and an entry that opens a colour
 * picker. An item keeps its colour as its normal data and its kind under a second role, and the
 * code finds the special items by kind because their positions can shift. User choices go through
 * itemActivated, which emits ColorChanged; the setters change the box silently. The last settled
 * index is remembered so that a cancelled picker can return to it.
 */
#include "app/unColorBox.h"

#include <QApplication>
#include <algorithm>
#include <QColorDialog>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace {

// ColorItem must stay 0: plain entries store no kind, and a missing value reads as 0.
enum ItemKind { ColorItem = 0, DefaultItem = 1, PickedItem = 2, CustomItem = 3 };
constexpr int KindRole = Qt::UserRole + 1;

struct TNamedColor {
    const char *Name;
    QRgb Rgb;
};

// The standard sixteen colours and the extended four.
const TNamedColor kStandardColors[] = {
    {"Black", 0x000000},   {"Maroon", 0x800000}, {"Green", 0x008000},  {"Olive", 0x808000},
    {"Navy", 0x000080},    {"Purple", 0x800080}, {"Teal", 0x008080},   {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},  {"Red", 0xFF0000},    {"Lime", 0x00FF00},   {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},    {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF},
    {"Money Green", 0xC0DCC0}, {"Sky Blue", 0xA6CAF0}, {"Cream", 0xFFFBF0}, {"Medium Gray", 0xA4A0A0},
};

QIcon swatch(const QColor &color)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(color);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    // The outline is drawn one less than the pixmap's size, from 0 to 15 and 0 to 11, so the right
    // and bottom edges stay inside.
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

} // namespace

TColorBox::TColorBox(QWidget *parent)
    : QComboBox(parent)
{
    for (const TNamedColor &c : kStandardColors)
        addItem(swatch(QColor(c.Rgb)), QString::fromLatin1(c.Name), QColor(c.Rgb));
    // System colours, by their role in the current palette.
    const QPalette palette = QApplication::palette();
    // The palette is read once here and its colours are stored in the items as fixed values.
    const std::pair<const char *, QPalette::ColorRole> system[] = {
        {"Window", QPalette::Window}, {"Window Text", QPalette::WindowText}, {"Base", QPalette::Base},
        {"Highlight", QPalette::Highlight}, {"Button Face", QPalette::Button},
    };
    for (const auto &[name, role] : system)
        addItem(swatch(palette.color(role)), QString::fromLatin1(name), palette.color(role));
    addItem(swatch(Qt::white), QStringLiteral("Default"), QColor(Qt::white));
    setItemData(count() - 1, DefaultItem, KindRole);
    addItem(QStringLiteral("Custom..."));
    setItemData(count() - 1, CustomItem, KindRole);

    // The picker is held in a replaceable member; the standard dialog returns an invalid colour
    // when cancelled.
    PickColor = [this](const QColor &initial) { return QColorDialog::getColor(initial, this); };
    connect(this, &QComboBox::activated, this, [this](int index) { itemActivated(index); });
}

// Gives an invalid colour while the current item holds none, as with the custom entry.
QColor TColorBox::Selected() const
{
    return currentData().value<QColor>();
}

int TColorBox::defaultIndex() const
{
    for (int i = 0; i < count(); ++i)
        if (itemData(i, KindRole).toInt() == DefaultItem)
            return i;
    return -1;
}

int TColorBox::pickedIndex() const
{
    for (int i = 0; i < count(); ++i)
        if (itemData(i, KindRole).toInt() == PickedItem)
            return i;
    return -1;
}

// Compares without alpha and returns the first match, so white selects "White" and not a white
// "Default" further down.
int TColorBox::findColor(const QColor &color) const
{
    for (int i = 0; i < count(); ++i)
        if (itemData(i, KindRole).toInt() != CustomItem && itemData(i).value<QColor>().rgb() == color.rgb())
            return i;
    return -1;
}

// Keeps a single entry for a colour that is not in the list. The first one is inserted in front of
// the custom entry; later ones overwrite it, so the list does not grow. Its text is the hex form,
// such as #FF8000 for 255, 128, 0.
void TColorBox::setPicked(const QColor &color)
{
    int index = pickedIndex();
    if (index < 0) {
        index = customIndex();
        insertItem(index, QString());
        setItemData(index, PickedItem, KindRole);
    }
    setItemText(index, color.name().toUpper());
    setItemIcon(index, swatch(color));
    setItemData(index, color);
    setCurrentIndex(index);
}

void TColorBox::SetSelected(const QColor &color)
{
    const int index = findColor(color);
    if (index >= 0)
        setCurrentIndex(index);
    else
        setPicked(color);
    lastIndex_ = currentIndex();
}

// If the default entry is current, Selected changes with it, but ColorChanged is not emitted.
void TColorBox::SetDefaultColor(const QColor &color)
{
    const int index = defaultIndex();
    setItemData(index, color);
    setItemIcon(index, swatch(color));
}

void TColorBox::SetItemTexts(const QString &defaultText, const QString &customText)
{
    if (!defaultText.isEmpty())
        setItemText(defaultIndex(), defaultText);
    if (!customText.isEmpty())
        setItemText(customIndex(), customText);
}

// Names are matched by position. Surplus names are ignored, and an empty one keeps the present
// text.
void TColorBox::SetColorNames(const QStringList &names)
{
    const int named = std::min<int>(NamedColorCount, int(names.size()));
    for (int i = 0; i < named; ++i)
        if (!names[i].isEmpty())
            setItemText(i, names[i]);
}

void TColorBox::itemActivated(int index)
{
    if (index == customIndex()) {
        // The picker opens on the colour chosen before, or on white when there was none.
        const QColor previous = lastIndex_ >= 0 ? itemData(lastIndex_).value<QColor>() : QColor(Qt::white);
        const QColor chosen = PickColor ? PickColor(previous) : QColor();
        if (!chosen.isValid()) {
            // Cancelling moves the box off the custom entry, back to the last choice, and emits
            // nothing.
            setCurrentIndex(lastIndex_);
            return;
        }
        SetSelected(chosen);
    }
    lastIndex_ = currentIndex();
    emit ColorChanged(Selected());
}
