// What the scanner needs of a user interface: a progress bar and a list of
// found files. The window and the command line each implement both.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Counts sectors: the scanner sets the minimum to 1 and the maximum to the
// volume's sector count, and the position to the sector reached. A bar with a
// narrower range of its own (a widget's 32 bits) scales them itself.
class IProgressBar {
 public:
  virtual ~IProgressBar() = default;
  virtual void SetMin(int64_t Value) = 0;
  virtual void SetMax(int64_t Value) = 0;
  virtual void SetPosition(int64_t Value) = 0;
  virtual int64_t Max() const = 0;
  // The thorough search's second pass: Done of Total torn files dealt with
  // (RejoinText says so in words). A bar that shows nothing of it may leave it.
  virtual void Rejoining(uint64_t /*Done*/, uint64_t /*Total*/) {}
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
  void SetMin(int64_t) override {}
  void SetMax(int64_t Value) override { FMax = Value; }
  void SetPosition(int64_t) override {}
  int64_t Max() const override { return FMax; }

 private:
  int64_t FMax = 0;
};

class TNoFoundList : public IFoundList {
 public:
  int64_t AddRow(const std::string&, const std::array<std::string, 3>&) override { return FRows++; }
  void ScrollIntoView(int64_t) override {}
  int64_t Rows() const { return FRows; }

 private:
  int64_t FRows = 0;
};
