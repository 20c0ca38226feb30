// Asks the engineer to pick one of up to 15 alternatives, or to skip the
// question. Main thread only.
#pragma once

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

class MultipleChoice : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kMaxChoices = 15;

    explicit MultipleChoice(QWidget *parent);
    ~MultipleChoice() override;

    void SetPrompt(const char *text);
    // Ignored once the dialog holds kMaxChoices; the first choice starts checked.
    void AddChoice(const char *text);
    int count() const { return static_cast<int>(m_Choices.size()); }
    // Without choices the dialog is a plain message with OK.
    void HideButtons();
    // 1-based position of the checked choice; 0 after Skip This, or when
    // nothing is checked.
    int choice() const;

  public Q_SLOTS:
    void onSkip();

  private:
    QLabel *m_pPrompt;
    QVBoxLayout *m_pChoices;
    QPushButton *m_pCancel;
    QPushButton *m_pSkip;
    QList<QRadioButton *> m_Choices;
    bool m_bSkip = false;
};
