#include "ui/web_window.h"

// Interface only so far: the window itself is being written.

WebWindow::WebWindow() = default;
WebWindow::~WebWindow() = default;

const wchar_t* WebWindow::GetWindowClassName() const { return L"WebWindow"; }

bool WebWindow::Create(const std::wstring&, const std::wstring&) { return false; }
void WebWindow::ShowLoading(bool) {}
void WebWindow::ShowWeb(bool) {}
void WebWindow::HandleCloseRequest() {}
void WebWindow::CloseAndReport() {}
