#pragma once

#include <string>
#include <vector>

// Whether Folder lies on the drive that Root names, so that writing there
// could overwrite the very sectors being recovered. On Windows a drive root
// is compared by its letter. On Linux a block device matches a folder whose
// file system lives on it, on one of its partitions, or on the whole disk
// the partition belongs to; the file system is found both by the folder's
// device number and, since btrfs and FUSE file systems give their files
// device numbers of their own, by the device the mount table names for it.
// A disk image file is the folder's drive when the folder's file system is
// read from it: mounted through a loop device backed by the image (or a
// partition of one, or a bind mount of either), or mounted straight from
// the file (FUSE: ntfs-3g, fuse2fs); a block device also when the folder's
// loop device reads a file that lies on it.
bool IsFolderOnSourceDrive(const std::string& Folder, const std::string& Root);

// The Linux pieces, against a fake /sys and mount table, for tests.
bool IsDeviceRelated(unsigned long long FolderDevice, unsigned long long SourceDevice, const std::string& SysRoot);
// The mount source (as /proc/self/mountinfo gives it, unescaped) of the file
// system with device number Device, or else of the mount whose mount point is
// the longest that holds Folder (a canonical path); empty when none is found.
std::string MountSource(unsigned long long Device, const std::string& Folder, const std::string& MountInfo);
// The files the folder's file system is read from, by path: its mount
// source where that is a file, and the backing file of the loop device (or
// loop partition) behind it, by its device number or by its mount source.
std::vector<std::string> FilesBehindFolder(unsigned long long FolderDevice, const std::string& Folder,
                                           const std::string& SysRoot, const std::string& MountInfo);
