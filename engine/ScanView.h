// What the scanner needs of a user interface: a progress bar and a list of
// found files. The window and the command line each implement both.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class IProgressBar {
 public:
  virtual ~IProgressBar() = default;
  virtual void SetMin(int32_t Value) = 0;
  virtual void SetMax(int32_t Value) = 0;
  virtual void SetPosition(int32_t Value) = 0;
  virtual int32_t Max() const = 0;
};

class IFoundList {
 public:
  virtual ~IFoundList() = default;
  // Adds a row with a caption and three sub-items; returns its index.
  virtual int64_t AddRow(const std::string& Caption, const std::array<std::string, 3>& SubItems) = 0;
  // Scrolls the list so that the row is (at least partly) in view.
  virtual void ScrollIntoView(int64_t Row) = 0;
};

// For callers that show nothing while scanning.
class TNoProgressBar : public IProgressBar {
 public:
  void SetMin(int32_t) override {}
  void SetMax(int32_t Value) override { FMax = Value; }
  void SetPosition(int32_t) override {}
  int32_t Max() const override { return FMax; }

 private:
  int32_t FMax = 0;
};

class TNoFoundList : public IFoundList {
 public:
  int64_t AddRow(const std::string&, const std::array<std::string, 3>&) override { return FRows++; }
  void ScrollIntoView(int64_t) override {}

 private:
  int64_t FRows = 0;
};
