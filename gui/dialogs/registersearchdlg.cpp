/*
 * Searches the sensor's register table for terms typed by the user and selects the hit in the
 * register dock. A position is a pair of register index and bitfield index, where bitfield -1
 * means the register itself. Forward() and Backward() step through these positions in a ring, and
 * Search() walks the ring from the current position until something matches or it is back at its
 * start. The three search buttons differ only in how they move the position first and in
 * direction. The check boxes, match mode and terms are loaded when a camera is set and saved when
 * the dialog is destroyed.
 */
#include "registersearchdlg.h"

#include "vistrelx.h"
#include "options.h"

#include "camera/apbase.h"
#include "camera/value_text.h"
#include "gui/registers/registerdlg.h"
#include "devicelib/mi_ascii.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>

namespace {

constexpr int kRegisterSearch = 57636;
// LoadOptions() and SaveOptions() share these keys; under a changed number, a setting saved before
// would no longer be found.
constexpr TOptionID kFindRegs = static_cast<TOptionID>(27);
constexpr TOptionID kFindBits = static_cast<TOptionID>(28);
constexpr TOptionID kAddresses = static_cast<TOptionID>(29);
constexpr TOptionID kSymbols = static_cast<TOptionID>(30);
constexpr TOptionID kDescriptions = static_cast<TOptionID>(31);
constexpr TOptionID kMatchAny = static_cast<TOptionID>(32);
constexpr TOptionID kTerms = static_cast<TOptionID>(33);

// Quotes separate terms like any other character here, so a quoted phrase is searched as its
// single words.
const char kSeparators[] = " -+,;\"'\t";

// Gives null if any link from camera to sensor is missing, which registerCount() and
// bitfieldCount() turn into 0.
_mi_sensor_t *sensor_of(const CApBase *camera)
{
    return camera && camera->m_pCamera ? camera->m_pCamera->sensor : nullptr;
}

template <typename W> W *placed(W *widget, const char *name, int x, int y, int w, int h)
{
    widget->setObjectName(name);
    widget->setGeometry(x, y, w, h);
    return widget;
}

// The second column reaches to the match choices at x 280, so that
// "Search Descriptions" is shown whole in the fixed size.
constexpr int kFirstColumn = 10, kSecondColumn = 128, kMatchColumn = 280;

QCheckBox *check_box(QWidget *parent, const char *name, const char *text, int x, int y)
{
    // Each box ends 2 pixels before the next column: 128 - 2 - 10 = 116 wide in the first, 280 - 2
    // - 128 = 150 in the second.
    const int width = (x == kFirstColumn ? kSecondColumn : kMatchColumn) - 2 - x;
    return placed(new QCheckBox(QObject::tr(text), parent), name, x, y, width, 20);
}

QPushButton *button(QWidget *parent, const char *name, const char *text, int x, int y)
{
    return placed(new QPushButton(QObject::tr(text), parent), name, x, y, 78, 24);
}

void upper(CStdStr<char> &text)
{
    for (char &c : text)
        c = static_cast<char>(osal_toupper(static_cast<unsigned char>(c)));
}

// Splits into upper-case terms, dropping the empty pieces between neighbouring separators: "gain,
// 0x30" gives GAIN and 0X30. Text made of separators alone gives an empty list.
std::vector<CStdStr<char>> terms_of(CStdStr<char> text)
{
    upper(text);
    std::vector<CStdStr<char>> terms;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of(kSeparators, at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            terms.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return terms;
}

bool contains(const char *text, const CStdStr<char> &term)
{
    // Contains() changes its text to upper case in place, so it gets a copy and the sensor's own
    // string stays as it is.
    CStdStr<char> copy(text);
    return RegisterSearchDlg::Contains(copy, term);
}

} // namespace

RegisterSearchDlg::RegisterSearchDlg(VistrelX *mainWindow) : QDialog(mainWindow), m_pWindow(mainWindow)
{
    if (objectName().isEmpty())
        setObjectName("Dialog");
    setWindowTitle(tr("Search Registers"));
    setModal(false);
    setFixedSize(378, 142);
    m_pTerms = placed(new QLineEdit(this), "editSearchTerm", 10, 10, 270, 22);
    QPushButton *search = button(this, "btnSearch", "Search", 290, 9);
    placed(new QLabel(tr("Match:"), this), "labelMatch", kMatchColumn, 38, 90, 18);
    m_pFindRegs = check_box(this, "ckbxFindRegsiters", "Find Registers", kFirstColumn, 40);
    m_pFindBits = check_box(this, "ckbxFindBitfields", "Find Bitfields", kFirstColumn, 62);
    m_pAddress = check_box(this, "ckbxSearchAddress", "Search Address", kSecondColumn, 40);
    m_pSymbols = check_box(this, "ckbxSearchSymbol", "Search Symbols", kSecondColumn, 62);
    m_pDescriptions = check_box(this, "ckbxSearchDesc", "Search Descriptions", kSecondColumn, 84);
    m_pAnyTerm = placed(new QRadioButton(tr("Any Term"), this), "radioAnyTerm", kMatchColumn, 58, 90, 20);
    m_pAnyTerm->setChecked(true);
    m_pAllTerms = placed(new QRadioButton(tr("All Terms"), this), "radioAllTerm", kMatchColumn, 80, 90, 20);
    QPushButton *next = button(this, "btnNext", "Next >", 290, 110);
    // With Next and Prev not auto-default, Return in the search field goes to Search.
    next->setAutoDefault(false);
    QPushButton *prev = button(this, "btnPrev", " < Prev", 204, 110);
    prev->setAutoDefault(false);
    m_pNoMatch = placed(new QLabel(tr("No Matches"), this), "labelNoMatch", 10, 112, 150, 20);
    QFont bold = m_pNoMatch->font();
    bold.setWeight(QFont::Bold); // weight 75 of the older scale
    m_pNoMatch->setFont(bold);
    m_pNoMatch->hide();
    connect(next, &QPushButton::clicked, this, &RegisterSearchDlg::OnBnClickedSearchNext);
    connect(prev, &QPushButton::clicked, this, &RegisterSearchDlg::OnBnClickedSearchPrev);
    connect(search, &QPushButton::clicked, this, &RegisterSearchDlg::OnBnClickedSearch);
}

// The child widgets still exist in this body, so their states can be read. The camera pointer must
// be null or still valid at this point.
RegisterSearchDlg::~RegisterSearchDlg()
{
    SaveOptions();
}

void RegisterSearchDlg::setCamera(CApBase *camera)
{
    m_pApBase = camera;
    if (camera && camera->m_n != -1)
        LoadOptions();
}

void RegisterSearchDlg::LoadOptions()
{
    COptions options(m_pApBase);
    m_pFindRegs->setChecked(options.GetBool(kFindRegs));
    m_pFindBits->setChecked(options.GetBool(kFindBits));
    m_pAddress->setChecked(options.GetBool(kAddresses));
    m_pSymbols->setChecked(options.GetBool(kSymbols));
    m_pDescriptions->setChecked(options.GetBool(kDescriptions));
    const bool any = options.GetBool(kMatchAny);
    m_pAnyTerm->setChecked(any);
    // Qt refuses to uncheck the checked button of an exclusive pair, so when any is false the line
    // above has no effect on a checked Any Term, and checking All Terms is what switches it off.
    m_pAllTerms->setChecked(!any);
    m_pTerms->setText(QString::fromUtf8(options.GetStr(kTerms, "").c_str()));
}

// Without a bound camera there is no sensor group to keep the settings in.
void RegisterSearchDlg::SaveOptions()
{
    if (!m_pApBase || m_pApBase->m_n == -1)
        return;
    COptions options(m_pApBase);
    options.SetBool(kFindRegs, m_pFindRegs->isChecked());
    options.SetBool(kFindBits, m_pFindBits->isChecked());
    options.SetBool(kAddresses, m_pAddress->isChecked());
    options.SetBool(kSymbols, m_pSymbols->isChecked());
    options.SetBool(kDescriptions, m_pDescriptions->isChecked());
    options.SetBool(kMatchAny, m_pAnyTerm->isChecked());
    options.SetStr(kTerms, m_pTerms->text().toUtf8().constData());
}

// ---- the walk ------------------------------------------------------------------------

int RegisterSearchDlg::registerCount() const
{
    _mi_sensor_t *sensor = sensor_of(m_pApBase);
    return sensor ? static_cast<int>(sensor->num_regs) : 0;
}

// An index outside the table counts as having no bitfields, which lets Matches() refuse it without
// reading past the end.
int RegisterSearchDlg::bitfieldCount(int reg) const
{
    _mi_sensor_t *sensor = sensor_of(m_pApBase);
    return sensor && reg >= 0 && reg < registerCount() ? static_cast<int>(sensor->regs[reg].num_bitfields) : 0;
}

// Visits a register first, then its bitfields, then the next register. With two bitfields in
// register 2 the steps are (2,-1), (2,0), (2,1), (3,-1), and the last register is followed by
// (0,-1). Without bitfields it goes from register to register. A register index out of range
// restarts at the first.
void RegisterSearchDlg::Forward(int &reg, int &bit, bool withBitfields) const
{
    const int count = registerCount();
    if (count == 0)
        return;
    if (reg >= count || reg < 0) {
        reg = 0;
        bit = -1;
        return;
    }
    if (withBitfields && ++bit < bitfieldCount(reg))
        return;
    bit = -1;
    if (++reg >= count)
        reg = 0;
}

// The exact reverse of Forward(): from (3,-1) it goes to the last bitfield of register 2, down to
// (2,0), then (2,-1). Before the first register comes the last one, which is also where an index
// out of range lands.
void RegisterSearchDlg::Backward(int &reg, int &bit, bool withBitfields) const
{
    const int count = registerCount();
    if (count == 0)
        return;
    if (reg < count && reg >= 0) {
        if (withBitfields && --bit >= -1)
            return;
        if (--reg < 0)
            reg = count - 1;
    } else {
        reg = count - 1;
    }
    // A register without bitfields gives 0 - 1 = -1, which is the register itself.
    bit = withBitfields ? bitfieldCount(reg) - 1 : -1;
}

// ---- matching ------------------------------------------------------------------------

bool RegisterSearchDlg::Contains(CStdStr<char> &text, const CStdStr<char> &term)
{
    upper(text);
    return text.find(term) != std::string::npos;
}

bool RegisterSearchDlg::Matches(const CStdStr<char> &term, int reg, int bit, bool address, bool symbols,
                                bool descriptions) const
{
    if (reg < 0 || reg >= registerCount() || bit >= bitfieldCount(reg))
        return false;
    const _mi_reg_data_t &r = sensor_of(m_pApBase)->regs[reg];
    const mi_bitfield_t *b = bit >= 0 ? &r.bitfields[bit] : nullptr;
    if (address && !b) {
        // The prefix is a capital 0X because terms are in upper case. Address 0x301A becomes
        // 0X301A, so both "301a" and "0x30" find it. There are no leading zeros in this text.
        // Bitfields are not matched by address.
        CStdStr<char> text = FormatStr("0X%X", r.reg_addr);
        if (Contains(text, term))
            return true;
    }
    if (symbols && contains(b ? b->name : r.unique_desc, term))
        return true;
    if (descriptions)
        return contains(b ? b->display_name : r.display_name, term) || contains(b ? b->detail : r.detail, term);
    return false;
}

bool RegisterSearchDlg::Matches(const std::vector<CStdStr<char>> &terms, int reg, int bit, bool address, bool symbols,
                                bool descriptions, bool allTerms) const
{
    for (const CStdStr<char> &term : terms) {
        const bool hit = Matches(term, reg, bit, address, symbols, descriptions);
        // One test serves both modes: for any term the first hit decides with true, for all terms
        // the first miss decides with false. If no term decides, the answer is the mode itself, so
        // an empty list would match in all-terms mode; Search() turns that case away beforehand.
        if (hit != allTerms)
            return hit;
    }
    return allTerms;
}

// ---- searching -----------------------------------------------------------------------

bool RegisterSearchDlg::Search(CStdStr<char> text, bool forward, bool findRegisters, bool findBitfields,
                               bool searchAddress, bool searchSymbols, bool searchDescriptions, bool allTerms)
{
    if ((!findRegisters && !findBitfields) || (!searchAddress && !searchSymbols && !searchDescriptions))
        return false;
    const std::vector<CStdStr<char>> terms = terms_of(std::move(text));
    if (terms.empty() || registerCount() == 0)
        return false;
    int reg = m_nReg;
    int bit = findBitfields ? m_nBit : -1;
    // Out and back again brings a position left by another description into range.
    Forward(reg, bit, findBitfields);
    Backward(reg, bit, findBitfields);
    // The loop below ends only when it meets this position again, so it must be one the steps can
    // reach. A bitfield 9 left over in a register that has 4 becomes 3 through the two steps
    // above.
    const int startReg = reg, startBit = bit;
    do {
        // The walk also passes over registers when only bitfields are wanted; they are stepped
        // through but not tested.
        const bool candidate = (findRegisters && bit == -1) || (findBitfields && bit >= 0);
        // The starting position is tested too, which is why Next and Prev have to step away from
        // the last hit before they search.
        if (candidate && Matches(terms, reg, bit, searchAddress, searchSymbols, searchDescriptions, allTerms)) {
            setPosition(reg, bit);
            return true;
        }
        if (forward)
            Forward(reg, bit, findBitfields);
        else
            Backward(reg, bit, findBitfields);
    } while (reg != startReg || bit != startBit);
    return false;
}

bool RegisterSearchDlg::Search(bool forward)
{
    const bool found = Search(CStdStr<char>(m_pTerms->text().toLatin1().constData()), forward,
                              m_pFindRegs->isChecked(), m_pFindBits->isChecked(), m_pAddress->isChecked(),
                              m_pSymbols->isChecked(), m_pDescriptions->isChecked(), m_pAllTerms->isChecked());
    if (found && m_pWindow) {
        m_pWindow->showRegisterDock();
        // The dock is asked for after it has been shown, and may still be null.
        if (RegisterDlg *dock = m_pWindow->registerDlg())
            dock->SelectRegister(m_nReg, m_nBit);
    }
    return found;
}

void RegisterSearchDlg::showOutcome(bool found)
{
    m_pNoMatch->setVisible(!found);
}

void RegisterSearchDlg::OnBnClickedSearch()
{
    // Starts over at the first register itself, whatever was found before.
    setPosition(0, -1);
    showOutcome(Search(true));
}

void RegisterSearchDlg::OnBnClickedSearchNext()
{
    // Without this step the search would stop at the current hit again. As the walk goes all the
    // way round, a sole hit is still found, as the last position tested.
    Forward(m_nReg, m_nBit, m_pFindBits->isChecked());
    showOutcome(Search(true));
}

void RegisterSearchDlg::OnBnClickedSearchPrev()
{
    // Steps back for the same reason, and the search then goes on backwards.
    Backward(m_nReg, m_nBit, m_pFindBits->isChecked());
    showOutcome(Search(false));
}

// Hiding keeps the position and the entered terms for the next time the dialog is shown.
void RegisterSearchDlg::accept()
{
    hide();
}

void RegisterSearchDlg::reject()
{
    hide();
}

void RegisterSearchDlg::showEvent(QShowEvent *event)
{
    // Qt marks a widget visible before it sends this event, so the menu action becomes checked
    // here.
    if (m_pWindow && m_pWindow->existsAction(kRegisterSearch))
        m_pWindow->action(kRegisterSearch)->setChecked(isVisible());
    QDialog::showEvent(event);
}
