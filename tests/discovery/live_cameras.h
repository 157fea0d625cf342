#pragma once
// Counts the camera objects alive in this process, so a test can tell that enumeration
// left none behind for a skipped device. The suite replaces the global allocation
// functions and counts live blocks of exactly a camera's size; other blocks of that size
// made and freed inside an enumeration do not change the balance.
namespace rvtest {

long LiveCameras();

}  // namespace rvtest
