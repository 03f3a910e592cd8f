#pragma once

// Makes the C library hand large blocks (a listing of a folder of thousands of entries, the
// log's text) straight back to the system when they are freed. Its default raises that limit
// each time such a block is freed, after which they come from the heaps of the scan's threads
// and stay there as holes between the trees' blocks (8 MiB of a scan of /usr/share). Call once
// at start, before any thread.
void KeepLargeBlocksApart();

// Hands the free pages of every heap back to the system: after a scan, the heaps of its
// threads are left with the holes of the listings they read.
void ReleaseFreePages();
