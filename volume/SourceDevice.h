#pragma once

#include <string>

// Whether Folder lies on the drive that Root names, so that writing there
// could overwrite the very sectors being recovered. On Windows a drive root
// is compared by its letter. On Linux a block device matches a folder whose
// file system lives on it, on one of its partitions, or on the whole disk
// the partition belongs to. A disk image file is never the folder's drive.
bool IsFolderOnSourceDrive(const std::string& Folder, const std::string& Root);

// The same test against a fake /sys and a folder's device number, for tests.
bool IsDeviceRelated(unsigned long long FolderDevice, unsigned long long SourceDevice, const std::string& SysRoot);
