#include "ui/main_window.h"

#include "ui/web_window.h"

// Interface only so far: the window itself is being written.

MainWindow::MainWindow() = default;
MainWindow::~MainWindow() = default;

const wchar_t* MainWindow::GetWindowClassName() const { return L"MainWindow"; }

bool MainWindow::Create(const std::wstring&, const std::wstring&) { return false; }
void MainWindow::SwitchPageStatus(const std::wstring&) {}
void MainWindow::SwitchPageStatus(int) {}
bool MainWindow::PostTask(std::function<void()>) { return false; }
void MainWindow::PlaceWebWindow(bool) {}
void MainWindow::Maximize() {}
void MainWindow::Restore() {}
void MainWindow::DoCharge() {}
void MainWindow::DoSite() {}
void MainWindow::DoShouye() {}
void MainWindow::DoKefu() {}
void MainWindow::FinishClose() {}
