#pragma once
// A Host for fuzz targets: the key dialogs take one key and method from the input, every other
// dialog and file choice is cancelled, message boxes are counted and answered with OK.
#include <string>

#include "crypto/password.h"
#include "ui/dialog.h"
#include "ui/host.h"

class FuzzHost : public lorvessan::Host {
 public:
  std::string key;
  lorvessan::CipherMethod method = lorvessan::CipherMethod::kNone;
  int messages = 0;
  int dialogs = 0;

  int MessageBox(const std::string&, const std::string&, lorvessan::MessageIcon,
                 lorvessan::MessageButtons) override {
    ++messages;
    return lorvessan::kIdOk;
  }
  std::vector<std::string> ChooseOpenFiles(const lorvessan::FileDialogOptions&) override {
    return {};
  }
  std::optional<std::string> ChooseSaveFile(const lorvessan::FileDialogOptions&) override {
    return std::nullopt;
  }
  std::optional<lorvessan::RGBQuad> ChooseColor(lorvessan::RGBQuad) override {
    return std::nullopt;
  }
  std::unique_ptr<lorvessan::Progress> CreateProgress() override {
    struct Quiet : lorvessan::Progress {
      void SetRange(int, int) override {}
      void SetStep(int) override {}
      void StepIt() override {}
    };
    return std::make_unique<Quiet>();
  }
  // The first showing of a key dialog answers, any later one cancels, so a refused key ends
  // the loop instead of asking forever.
  int RunModal(lorvessan::Dialog& dialog) override {
    if (dialogs++ > 0) return lorvessan::kIdCancel;
    if (auto* d = dynamic_cast<lorvessan::dpassword*>(&dialog)) {
      d->m_key = key;
      d->m_method = method;
      return lorvessan::kIdOk;
    }
    if (auto* e = dynamic_cast<lorvessan::password*>(&dialog)) {
      e->m_key = e->m_rekey = key;
      e->m_method = method;
      return lorvessan::kIdOk;
    }
    return lorvessan::kIdCancel;
  }
};
