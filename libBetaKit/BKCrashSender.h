// Sending crash files: at crash time over a socket prepared in advance (plain HTTP, only to a
// service on loopback), and at start-up, where files that could not leave then are posted
// again (over verified TLS unless the service is on loopback).
#pragma once

#include <string>

// Normal context: resolves the service for the crash-time post and opens its socket. With a
// base that is not plain HTTP on loopback nothing is prepared and crash files wait.
void BKPrepareCrashSocket(const std::string& tokenHash);
// Whether the crash-time post is prepared (tests).
bool BKCrashSocketPrepared();
// Forgets the prepared socket and address (tests).
void BKForgetCrashSocket();

// Signal context: posts the crash file open at `fd`; 0 when the service accepted it, else -1.
int BKSendCrashFile(int fd);
// Writes the head, the file from its start (with the team token's entry added to its
// "bundle_info") and the two closing bytes to `socket`, then reads the reply; true when its
// status line accepts the file.
bool BKPostFileOverSocket(int socket, int fd, const char* host, const char* path);
// "backtrace.mpack" becomes the MessagePack string "sent".
void BKMarkBacktraceSent();

// Before the handlers are armed: an unsent "backtrace.mpack" of an earlier run moves to its
// waiting name, so that a crash of this run cannot write over it; a sent one is removed.
void BKSetAsideLastCrashFile();
// Start-up: the last crash's file, then every older one; both stop at the first failure, and
// the older ones are not tried after the last one failed (false).
bool BKSendPendingBacktrace();
void BKSendOldCrashFiles();
