#pragma once
#include <cstdint>

// What the peer learns of a broker request. Every status but Success comes with an empty reply.
enum class BrokerStatus : int32_t {
  Success = 0,
  NotFound = 1,
  Denied = 2,
  Failed = 3,
  BadRequest = 4,
};

enum class RequestKind : int32_t {
  GetString = 1,
  SetString = 2,
  GetDword = 3,
  SetDword = 4,
  RemoveValue = 5,
  RemoveKey = 6,
  RemoveTree = 7,
  HasKey = 8,
  ListSubkeys = 9,
  ListValues = 10,
  Ping = 11,
  GetQword = 12,
  SetQword = 13,
  ReadAppFile = 14,
  WriteAppFile = 15,
  HasAppFile = 16,
  RemoveAppFile = 17,
  ShellOpen = 18,
  // 19 is unassigned and takes the path of every unknown kind.
  CopyTree = 20,
  CopyFileIn = 21,
  ExportFile = 22,
  UrlCheckStart = 23,
  UrlCheckPoll = 24,
};
