// Windows only: the viewer of the script's texts, a browser control laid over
// a dialog's text control.
#pragma once

#include "common/types.h"

namespace zvx {

class BrowserSite;

class HtmlViewer {
 public:
  HtmlViewer() = default;
  HtmlViewer(const HtmlViewer&) = delete;
  HtmlViewer& operator=(const HtmlViewer&) = delete;
  ~HtmlViewer() { DestroyViewer(); }

  // Shows text (plain or HTML) over the target control (an HWND). The target
  // shows the text's plain form at once and keeps it until the browser has
  // the document, so the text is on screen even when the browser never
  // loads anything.
  void ShowHtml(void* target, const WideString& text);
  // Removes the browser and its window; the target stays as it is.
  void DestroyViewer();

  // For the host window and the browser's events.
  void OnCreate(void* host);
  void OnDocumentComplete();
  void OnLoadFailed();

 private:
  bool BuildBrowser();
  bool LoadDocument();

  void* host_ = nullptr;    // HWND of the "ZvxHtmlClassName" window
  void* target_ = nullptr;  // HWND of the text control underneath
  WideString text_;
  BrowserSite* site_ = nullptr;
  void* browser_ = nullptr;  // IWebBrowser2
  unsigned long event_cookie_ = 0;
  bool loaded_ = false;
};

}  // namespace zvx
