#include "controlpage.h"

#include "camera/sensor_state.h"
#include "camera/value_text.h"
#include "camera/winport.h"
#include "devicelib/mi_sensor.h"
#include "treepropertydlg.h"

ControlPage::ControlPage(TreePropertyDlg *dialog, CSensorState *state)
    : QWidget(dialog ? dialog->pageParent() : nullptr), m_pDialog(dialog), m_pSensorState(state),
      m_pCamera(state ? state->pCamera : nullptr), m_pSensorControl(state ? state->pSensorControl : nullptr),
      m_pColorPipe(state ? state->pColorPipe : nullptr)
{
    hide();
}

unsigned ControlPage::partId() const
{
    return m_pCamera && m_pCamera->sensor ? m_pCamera->sensor->sensor_type : 0;
}

// ---- colour pipeline and host -----------------------------------------------------

int ControlPage::GetState(TState state)
{
    return m_pColorPipe ? m_pColorPipe->GetState(state) : 0;
}

void ControlPage::SetState(TState state, int value)
{
    if (m_pColorPipe)
        m_pColorPipe->SetState(state, value);
}

const char *ControlPage::GetStateStr(TState state)
{
    return m_pColorPipe ? m_pColorPipe->GetStateStr(state) : nullptr;
}

void ControlPage::SetStateStr(TState state, const char *text)
{
    if (m_pColorPipe)
        m_pColorPipe->SetStateStr(state, text);
}

int ControlPage::GetPlayState(TPlayState state)
{
    if (!m_pSensorState || !m_pSensorState->GetPlayState)
        return 0;
    return m_pSensorState->GetPlayState(m_pSensorState->pHostContext, state);
}

void ControlPage::SetPlayState(TPlayState state, int on)
{
    if (m_pSensorState && m_pSensorState->SetPlayState)
        m_pSensorState->SetPlayState(m_pSensorState->pHostContext, state, on);
}

void ControlPage::GetSelectionRect(tagRECT *rect)
{
    if (!rect)
        return;
    if (m_pSensorState && m_pSensorState->GetSelectionRect) {
        m_pSensorState->GetSelectionRect(m_pSensorState->pHostContext, rect);
        return;
    }
    const _mi_sensor_t *sensor = m_pCamera ? m_pCamera->sensor : nullptr;
    *rect = tagRECT{0, 0, sensor ? static_cast<int>(sensor->width) : 0,
                    sensor ? static_cast<int>(sensor->height) : 0};
}

void ControlPage::GetRegSaveFormat(int *addressFormat, int *valueFormat)
{
    int address = 0, value = 0;
    if (m_pSensorState && m_pSensorState->GetRegSaveFormat)
        m_pSensorState->GetRegSaveFormat(m_pSensorState->pHostContext, &address, &value);
    if (addressFormat)
        *addressFormat = address;
    if (valueFormat)
        *valueFormat = value;
}

// ---- value text -----------------------------------------------------------------

QString ControlPage::SetItemValue(unsigned value, unsigned mask, int format)
{
    const int type = format < 0 ? m_nFormat : format;
    return QString::fromLatin1(FormatInt2Str(type, value, mask).c_str());
}

int ControlPage::GetItemValue(const QString &text, unsigned mask, int format)
{
    const int type = format < 0 ? m_nFormat : format;
    return static_cast<int>(FormatStr2Int(type, text.toLatin1().constData(), mask));
}
