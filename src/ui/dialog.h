#pragma once
// Base of every dialog model: its resource number and caption, and the hook through which a
// front end learns that the fields changed and must be shown again.

#include <functional>
#include <string>

namespace lorvessan {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

class Dialog {
 public:
  Dialog(int id, std::string caption) : id_(id), caption_(std::move(caption)) {}
  virtual ~Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  int Id() const { return id_; }
  const std::string& Caption() const { return caption_; }

  /// Set by the front end that shows the dialog; called by handlers after they change fields.
  void SetChangedHook(std::function<void()> hook) { changed_ = std::move(hook); }
  void Changed() {
    if (changed_) changed_();
  }

 private:
  int id_;
  std::string caption_;
  std::function<void()> changed_;
};

}  // namespace lorvessan
