// Finds sensor registers and bitfields by words and shows each hit in the
// Registers dock. The walk covers the sensor's own registers in description
// order, each followed by its bitfields; it wraps at both ends.
//
// Threads: main thread only.
#pragma once

#include "camera/std_string.h"

#include <QDialog>

#include <vector>

class CApBase;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class VistrelX;

class RegisterSearchDlg : public QDialog {
    Q_OBJECT
  public:
    explicit RegisterSearchDlg(VistrelX *mainWindow);
    ~RegisterSearchDlg() override;

    // Loads the sensor's search settings when the object is bound to a camera.
    void setCamera(CApBase *camera);
    void LoadOptions();
    void SaveOptions();

    // The search with the dialog's own settings; a hit is shown in the dock.
    bool Search(bool forward);
    bool Search(CStdStr<char> text, bool forward, bool findRegisters, bool findBitfields, bool searchAddress,
                bool searchSymbols, bool searchDescriptions, bool allTerms);
    // One step of the walk; bit -1 is the register itself.
    void Forward(int &reg, int &bit, bool withBitfields) const;
    void Backward(int &reg, int &bit, bool withBitfields) const;
    bool Matches(const CStdStr<char> &term, int reg, int bit, bool address, bool symbols, bool descriptions) const;
    bool Matches(const std::vector<CStdStr<char>> &terms, int reg, int bit, bool address, bool symbols,
                 bool descriptions, bool allTerms) const;
    // Upper-cases the text in place, as the terms are, and looks for the term.
    static bool Contains(CStdStr<char> &text, const CStdStr<char> &term);

    int positionRegister() const { return m_nReg; }
    int positionBitfield() const { return m_nBit; }
    void setPosition(int reg, int bit)
    {
        m_nReg = reg;
        m_nBit = bit;
    }

  public Q_SLOTS:
    void OnBnClickedSearch();
    void OnBnClickedSearchNext();
    void OnBnClickedSearchPrev();
    void accept() override;
    void reject() override;

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    int registerCount() const;
    int bitfieldCount(int reg) const;
    void showOutcome(bool found);

    VistrelX *m_pWindow;
    CApBase *m_pApBase = nullptr;
    QLineEdit *m_pTerms;
    QCheckBox *m_pFindRegs;
    QCheckBox *m_pFindBits;
    QCheckBox *m_pAddress;
    QCheckBox *m_pSymbols;
    QCheckBox *m_pDescriptions;
    QRadioButton *m_pAnyTerm;
    QRadioButton *m_pAllTerms;
    QLabel *m_pNoMatch;
    int m_nReg = 0;
    int m_nBit = -1;
};
