/*
 * Tells whether a restart with administrator rights can be offered, and makes it through the
 * Windows shell. A filled seam answers first on every platform; without one, other systems report
 * false for both calls.
 */
#include "Elevation.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <QCoreApplication>
#include <QDir>
#include <string>
#endif

namespace elevation {

TSeams& Seams() {
  static TSeams seams;
  return seams;
}

#ifdef _WIN32
namespace {
// A token that cannot be opened or queried counts as not elevated, so Available then still offers
// the restart.
bool RunsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                        elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}
}  // namespace

bool Available() { return Seams().Available ? Seams().Available() : !RunsElevated(); }

bool RestartElevated() {
  if (Seams().Restart) return Seams().Restart();
  const std::wstring program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdWString();
  // "runas" is the verb that asks for the consent prompt.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"runas", program.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32. The present process keeps running either
  // way; closing it is left to the caller.
  return result > 32;
}
#else
bool Available() { return Seams().Available ? Seams().Available() : false; }

bool RestartElevated() { return Seams().Restart ? Seams().Restart() : false; }
#endif

}  // namespace elevation
