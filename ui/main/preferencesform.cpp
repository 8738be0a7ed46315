/*
 * Builds the preferences dialog and carries its values between the controls, the application
 * object and the settings group "/Paths". The constructor makes the controls in init, then
 * languageChange gives them their texts and fills the fixed choice lists. Each showing loads the
 * controls from the application afresh, and OkClicked copies them back and stores them. For the
 * fixed lists the application holds the index of the item and the store its untranslated text, so
 * the order of the items and their wording both carry meaning.
 */
#include "ui/main/preferencesform.h"
#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "app/renderpause.h"
#include "app/settingsstore.h"
#include "ui/filechooser.h"
#include "ui/main/texturelimitlist.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const char* const kPaths = "/Paths";

// The list starts empty: languageChange fills the fixed choices, showEvent the two texture limits,
// which depend on sizes the application reports.
QComboBox* makeChoice(QWidget* parent, const char* name)
{
    auto* box = named(new QComboBox(parent), name);
    box->setEditable(false);
    return box;
}

// Refills a list without losing the choice: clear() drops the current index, so it is read first
// and put back afterwards. A list that was still empty has index -1 and gets the first item. The
// index is kept, not the text, so the new items must stand in the same order as the old.
void setItems(QComboBox* box, const QStringList& items)
{
    const int current = box->currentIndex();
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(current < 0 ? 0 : current);
}

// A choice list's index for an application value; out-of-range values show
// the first item.
void choose(QComboBox* box, int value)
{
    // The bound is the list's own count, so the list must be filled before a value is chosen. With
    // two items, 1 selects the second, while 2 or -1 falls back to the first.
    box->setCurrentIndex(value >= 0 && value < box->count() ? value : 0);
}

} // namespace

PreferencesForm::PreferencesForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("PreferencesForm"));
    setModal(modal);
    // The order matters: languageChange writes through the label and list pointers that init sets,
    // and the size is worked out after both so that minimumSizeHint counts the finished texts.
    init();
    languageChange();
    resize(QSize(470, 289).expandedTo(minimumSizeHint()));
    setSizeGripEnabled(true);
    connect(buttonOk, &QPushButton::clicked, this, &PreferencesForm::OkClicked);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // May be null. The dialog can still be shown then, but showEvent loads nothing into it and
    // OkClicked just hides it.
    app = application();
}

void PreferencesForm::init()
{
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(11, 11, 11, 11);
    top->setSpacing(6);
    tabWidget2 = named(new QTabWidget(this), "tabWidget2");
    top->addWidget(tabWidget2);

    // "Favorites": the note, then label and control side by side.
    favoritesPage = named(new QWidget(tabWidget2), "tab");
    auto* fav = new QVBoxLayout(favoritesPage);
    textLabel6 = named(new QLabel(favoritesPage), "textLabel6");
    textLabel6->setTextFormat(Qt::RichText);
    textLabel6->setWordWrap(true);
    fav->addWidget(textLabel6);
    // Adds one line to the page, a label with its control, and hands back the label so that
    // languageChange can give it its text later.
    const auto row = [fav](const char* labelName, QWidget* control) {
        auto* line = new QHBoxLayout;
        QLabel* label = addLabelled(line, labelName, control);
        fav->addLayout(line);
        return label;
    };
    favChooser = new FileChooser(favoritesPage, "favChooser");
    favChooser->setMode(2);
    favLabel = row("textLabel1", favChooser);
    watermarkText = named(new QLineEdit(favoritesPage), "watermarkText");
    watermarkLabel = row("textLabel2", watermarkText);
    cboPaletteGen = makeChoice(favoritesPage, "cboPaletteGen");
    paletteGenLabel = row("textLabel3", cboPaletteGen);
    fav->addStretch();
    // The title is left empty here; languageChange sets it by tab number, 0 for this page and 1
    // for "Rendering", so the pages must be added in this order.
    tabWidget2->addTab(favoritesPage, QString());

    // "Rendering": defaults on the left, the card's limits on the right.
    renderingPage = named(new QWidget(tabWidget2), "tab_2");
    auto* rendering = new QHBoxLayout(renderingPage);
    auto* left = new QGridLayout;
    cboBlending = makeChoice(renderingPage, "cboBlending");
    blendingLabel = addLabelled(left, 0, 0, "textLabel4", cboBlending);
    cboEncode = makeChoice(renderingPage, "cboEncode");
    encodeLabel = addLabelled(left, 1, 0, "textLabel5", cboEncode);
    cbo4DEncode = makeChoice(renderingPage, "cbo4DEncode");
    encode4DLabel = addLabelled(left, 2, 0, "textLabel7", cbo4DEncode);
    spnFlashRate = spinBox(renderingPage, "spnFlashRate", 1, 5000, 1);
    flashRateLabel = addLabelled(left, 3, 0, "textLabel8", spnFlashRate);
    cboUsePBuffers = makeChoice(renderingPage, "cboUsePBuffers");
    pbuffersLabel = addLabelled(left, 4, 0, "textLabel9", cboUsePBuffers);
    // The controls take rows 0 to 4. The empty row 5 takes the spare height and so keeps them
    // together at the top.
    left->setRowStretch(5, 1);
    rendering->addLayout(left);

    auto* right = new QVBoxLayout;
    txtMax1D = named(new QLabel(renderingPage), "txtMax1D");
    txtMax2D = named(new QLabel(renderingPage), "txtMax2D");
    txtMax3D = named(new QLabel(renderingPage), "txtMax3D");
    right->addWidget(txtMax1D);
    right->addWidget(txtMax2D);
    right->addWidget(txtMax3D);
    auto* limits = new QGridLayout;
    cboMax2D = makeChoice(renderingPage, "cboMax2D");
    cboMax3D = makeChoice(renderingPage, "cboMax3D");
    max2DLabel = addLabelled(limits, 0, 0, "textLabel10", cboMax2D);
    max3DLabel = addLabelled(limits, 1, 0, "textLabel11", cboMax3D);
    right->addLayout(limits);
    right->addStretch();
    rendering->addLayout(right);
    tabWidget2->addTab(renderingPage, QString());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttonOk = named(new QPushButton(this), "buttonOk");
    buttonOk->setAutoDefault(true);
    buttonOk->setDefault(true);
    buttonCancel = named(new QPushButton(this), "buttonCancel");
    buttonCancel->setAutoDefault(true);
    buttons->addWidget(buttonOk);
    buttons->addWidget(buttonCancel);
    top->addLayout(buttons);
}

void PreferencesForm::languageChange()
{
    setWindowTitle(tr("Preferences"));
    textLabel6->setText(tr("<b>All palettes in the favorite palletes folder will be loaded when Gelk starts.</b>"));
    favLabel->setText(tr("Favorite Palette's Folder"));
    watermarkLabel->setText(tr("Watermark Text"));
    paletteGenLabel->setText(tr("Default Palette Generation"));
    blendingLabel->setText(tr("Default Blending"));
    encodeLabel->setText(tr("Default 3D Encode"));
    encode4DLabel->setText(tr("Default 4D Encode"));
    flashRateLabel->setText(tr("Flash/Toggle Rate"));
    pbuffersLabel->setText(tr("Use PBuffers"));
    max2DLabel->setText(tr("2D Texture Dimension Limit"));
    max3DLabel->setText(tr("3D Texture Dimension Limit"));
    tabWidget2->setTabText(0, tr("Favorites"));
    tabWidget2->setTabText(1, tr("Rendering"));

    // The stored texts are these untranslated ones (the settings reader
    // compares against them); the lists show them as they are.
    setItems(cboPaletteGen, {QStringLiteral("Grayscale"), QStringLiteral("Red/Green/Blue")});
    setItems(cboBlending, {QStringLiteral("Alpha"), QStringLiteral("Max Intensity")});
    const QStringList encodings = {QStringLiteral("2D Texmaps"), QStringLiteral("3D Texmaps")};
    setItems(cboEncode, encodings);
    // Asked before setItems, which leaves the list filled. On the first fill setItems picks item
    // 0, and the 4D encoding is then moved to item 1, "3D Texmaps"; on a later call the list is no
    // longer empty and the user's choice stays.
    const bool first4D = cbo4DEncode->count() == 0;
    setItems(cbo4DEncode, encodings);
    if (first4D)
        cbo4DEncode->setCurrentIndex(1);
    // The same first-fill test as for the 4D encoding: the list starts at "Yes", and a later
    // change of language keeps what is chosen.
    const bool firstPBuffers = cboUsePBuffers->count() == 0;
    setItems(cboUsePBuffers, {QStringLiteral("No"), QStringLiteral("Yes")});
    if (firstPBuffers)
        cboUsePBuffers->setCurrentIndex(1);
    spnFlashRate->setSuffix(tr(" ms"));
    // These figures stand in until showEvent writes the sizes the application reports. The test
    // for an empty label keeps a later languageChange from putting them back over the real ones.
    if (txtMax1D->text().isEmpty()) {
        txtMax1D->setText(tr("Max Palette Size: 4096"));
        txtMax2D->setText(tr("Max 2D Texture Dimension: 4096"));
        txtMax3D->setText(tr("Max 3D Texture Dimension: 512"));
    }
    buttonOk->setText(tr("&OK"));
    buttonCancel->setText(tr("&Cancel"));
}

void PreferencesForm::showEvent(QShowEvent* e)
{
    if (app) {
        SettingsStore store;
        store.beginGroup(QString::fromLatin1(kPaths));
        if (store.contains(QStringLiteral("/FavoritePalettesPath")))
            favChooser->setFileName(store.pathValue(QStringLiteral("/FavoritePalettesPath")));
        store.endGroup();

        // These values come from the application rather than the store, so edits left behind by
        // Cancel are overwritten at the next showing.
        watermarkText->setText(app->watermarkText);
        choose(cboPaletteGen, app->paletteGeneration);
        choose(cboBlending, app->defaultBlending);
        choose(cboEncode, app->defaultEncode);
        choose(cbo4DEncode, app->default4DEncode);
        spnFlashRate->setValue(app->flashRate);

        txtMax1D->setText(tr("Max Palette Size: ") + QString::number(app->getMax1DTextureSize()));
        txtMax2D->setText(tr("Max 2D Texture Dimension: ") + QString::number(app->getMax2DTextureSize()));
        txtMax3D->setText(tr("Max 3D Texture Dimension: ") + QString::number(app->getMax3DTextureSize()));
        choose(cboUsePBuffers, app->usePbuffers);

        // Both lists are rebuilt at each showing; without clear() the new items would be appended
        // to those of the last one.
        cboMax2D->clear();
        cboMax3D->clear();
        const TextureLimitList list2D(app->getMax2DTextureSize());
        cboMax2D->addItems(list2D.texts());
        cboMax2D->setCurrentIndex(list2D.indexOf(app->textureLimit2D()));
        const TextureLimitList list3D(app->getMax3DTextureSize());
        cboMax3D->addItems(list3D.texts());
        // Must stay the last item of the 3D list: OkClicked recognises it by its position, since
        // its text is translated and gives no number to read.
        cboMax3D->addItem(tr("Disable blocking"));
        cboMax3D->setCurrentIndex(list3D.indexOf3D(app->textureLimit3D()));
        tabWidget2->adjustSize();
    }
    QDialog::showEvent(e);
}

void PreferencesForm::OkClicked()
{
    if (app == nullptr) {
        hide();
        return;
    }
    SettingsStore store;
    store.beginGroup(QString::fromLatin1(kPaths));
    QString folder = favChooser->fileName();
    // The settings reader puts the file names right after the folder text.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // An emptied field removes the key, so that showEvent finds none, instead of storing an empty
    // path. A folder typed as "/data/pal" arrives here as "/data/pal/".
    if (folder.isEmpty())
        store.remove(QStringLiteral("/FavoritePalettesPath"));
    else
        store.setValue(QStringLiteral("/FavoritePalettesPath"), folder);

    {
        // The render pass draws the watermark and times the flashing.
        RenderPause pause(app);
        // The pause lasts to the closing brace, so these two members change while it holds and the
        // store is written after it has ended.
        app->watermarkText = watermarkText->text();
        app->flashRate = spnFlashRate->value();
    }
    store.setValue(QStringLiteral("/WatermarkText"), watermarkText->text());
    // From here on the index goes to the application and the item's text to the store. Reordering
    // the items in languageChange would change what an index means, and rewording them would
    // change what is stored.
    app->paletteGeneration = cboPaletteGen->currentIndex();
    store.setValue(QStringLiteral("/DefaultPaletteGeneration"), cboPaletteGen->currentText());
    app->defaultBlending = cboBlending->currentIndex();
    store.setValue(QStringLiteral("/DefaultBlending"), cboBlending->currentText());
    app->defaultEncode = cboEncode->currentIndex();
    store.setValue(QStringLiteral("/DefaultEncode"), cboEncode->currentText());
    app->default4DEncode = cbo4DEncode->currentIndex();
    store.setValue(QStringLiteral("/Default4DEncode"), cbo4DEncode->currentText());
    store.setValue(QStringLiteral("/FlashRate"), app->flashRate);

    // The limit is read back from the item's text, with the reported size passed along, because
    // the index alone says nothing outside this list.
    const int limit2D = TextureLimitList::limitFromText(cboMax2D->currentText(), app->getMax2DTextureSize());
    app->usePbuffers = cboUsePBuffers->currentIndex();
    store.setValue(QStringLiteral("/usePBuffers"), cboUsePBuffers->currentText());
    store.setValue(QStringLiteral("/2DTexDimLimit"), limit2D);
    // The last item is "Disable blocking" and gives kNoCutting. In a list of four sizes plus that
    // item the count is 5, so index 4 means no cutting and 0 to 3 are read as sizes. The 2D list
    // has no such item.
    const int limit3D = cboMax3D->currentIndex() == cboMax3D->count() - 1
                            ? TextureLimitList::kNoCutting
                            : TextureLimitList::limitFromText(cboMax3D->currentText(), app->getMax3DTextureSize());
    store.setValue(QStringLiteral("/3DTexDimLimit"), limit3D);
    // A running load reads them under brickLimitMutex.
    setBrickLimits(app->caps, limit2D, limit3D);
    store.endGroup();
    store.sync();
    hide();
}
