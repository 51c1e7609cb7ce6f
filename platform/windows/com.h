// COM on Windows, for the platform's Windows side and the other sources built for Windows only
// (the picture decoders and the media probe): the calling thread joined to it, and the one way
// its objects are held, Microsoft::WRL::ComPtr, which releases its reference when it goes.
#pragma once

#include <objbase.h>
#include <wrl/client.h>

namespace qmv::platform {

using Microsoft::WRL::ComPtr;

// Joins the calling thread to COM, once for the thread's life: to the multithreaded apartment,
// so that an object made on one thread may be used on another. A thread already in a
// single-threaded apartment stays in it, and is joined to it once more, so that COM stays set up
// there whatever the thread's own code does later. True when COM can be used on the thread.
//
// A thread never leaves COM again. Leaving at a thread's end would also leave it on the main
// thread while the process exits, when thread-local objects go, and tearing COM down then (with
// what works through it, as Media Foundation) races with the system's own worker threads: under
// wine the process crashed now and then after its work was done. The process's end frees what
// COM holds.
bool JoinCom();

}  // namespace qmv::platform
