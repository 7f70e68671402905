#pragma once

// The maker's download server: home of the model files and of the update feed. The build sets it (the CMake
// cache setting NURVO_DOWNLOAD_SERVER_HOST; development and CI builds use the loopback address); every user of
// the server reads it from here.
#ifndef NURVO_DOWNLOAD_SERVER_HOST
#define NURVO_DOWNLOAD_SERVER_HOST "downloads.zorvanesound.com"
#endif
