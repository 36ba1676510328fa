#pragma once
// Which Qt window shows which dialog model. The core shows a dialog through Host::RunModal or
// Host::ShowModeless; the desktop's Host looks the model's dialog number up here and builds the
// registered widget. A module adds its dialogs without touching any central file: one source
// file src/app/dialogs_<area>.cpp holds the widgets and one registration line per dialog:
//
//   class PasswordWidget : public DialogWidget {
//    public:
//     PasswordWidget(password& m, QWidget* parent) : DialogWidget(m, parent) {
//       auto* key = new QLineEdit;  ...layout...
//       Bind(key, m.m_key);
//       CloseButton("OK", kIdOk, [&m] { return m.OnOK(); });
//       CloseButton("Cancel", kIdCancel);
//     }
//   };
//   LORVESSAN_REGISTER_DIALOG(137, password, PasswordWidget);
//
// The desktop sources are built as an object library, so every registration object is linked
// into the program and into the desktop tests, referenced or not.
//
// Name each control by its control number (setObjectName("1002")): tests find it with
// findChild<QLineEdit*>("1002") after QtHost::SetModalDriverForTesting hands them the shown
// widget. A modeless model (Host::ShowModeless) is redisplayed whenever it calls Changed().
//
// A button that a later module handles (the About box's "Send") is looked up by dialog and
// control number: LORVESSAN_REGISTER_BUTTON(100, 1079, SendFeedback), where SendFeedback is
// void(Dialog& model, Host& host). The widget offers the button disabled until one exists.

#include "app/dialog_widget.h"

namespace lorvessan {

/// Builds the widget of a model; nullptr when the model is not of the registered class.
using DialogFactory = DialogWidget* (*)(Dialog& model, QWidget* parent);
using ButtonHandler = void (*)(Dialog& model, Host& host);

/// Registers the widget of dialog number id; a second registration of one number is refused
/// (false, with a debug line).
bool RegisterDialog(int id, DialogFactory factory);
DialogFactory FindDialogFactory(int id);

bool RegisterButtonHandler(int dialog_id, int control_id, ButtonHandler handler);
ButtonHandler FindButtonHandler(int dialog_id, int control_id);

}  // namespace lorvessan

#define LORVESSAN_REGISTRATION_CAT2(a, b) a##b
#define LORVESSAN_REGISTRATION_CAT(a, b) LORVESSAN_REGISTRATION_CAT2(a, b)

/// Registers Widget (constructed as Widget(Model&, QWidget* parent)) for dialog number id.
#define LORVESSAN_REGISTER_DIALOG(id, Model, Widget)                                            \
  static const bool LORVESSAN_REGISTRATION_CAT(lorvessan_dialog_registered_, __LINE__) =        \
      ::lorvessan::RegisterDialog(                                                              \
          (id), [](::lorvessan::Dialog& model, QWidget* parent) -> ::lorvessan::DialogWidget* { \
            auto* typed = dynamic_cast<Model*>(&model);                                         \
            return typed ? new Widget(*typed, parent) : nullptr;                                \
          })

/// Registers the handler of button control_id in dialog dialog_id.
#define LORVESSAN_REGISTER_BUTTON(dialog_id, control_id, handler)                        \
  static const bool LORVESSAN_REGISTRATION_CAT(lorvessan_button_registered_, __LINE__) = \
      ::lorvessan::RegisterButtonHandler((dialog_id), (control_id), (handler))
