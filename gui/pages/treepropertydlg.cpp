#include "treepropertydlg.h"

TreePropertyDlg::TreePropertyDlg(QWidget *parent, CSensorState *state, const QString &title)
    : QDialog(parent), m_pSensorState(state)
{
    setWindowTitle(title);
}
