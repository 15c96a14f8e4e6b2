// CDialogBuilder: builds a control tree from a skin file (XML, UTF-8) in the resource folder.
#pragma once
#include <string>

#include "platform/ui/paint_manager.h"

class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  // Called for each element class the toolkit does not know; null skips the element.
  virtual CControlUI* CreateControl(const char16_t* pstrClass) = 0;
};

class CDialogBuilder {
 public:
  // Reads the file (relative to the resource folder unless absolute), applies the <Window>
  // settings and fonts to the manager and returns the root control (owned by the caller until
  // attached), or null when the file is missing or not a skin.
  CControlUI* Create(const CDuiString& skinFile, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                     CControlUI* parent = nullptr);
  // The same from the text of a skin.
  CControlUI* CreateFromText(const std::string& xml, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                             CControlUI* parent = nullptr);
};
