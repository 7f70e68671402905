#pragma once

// The maker's download server: home of the model files and of the update feed. Test and staging builds
// point elsewhere with -DNURVO_DOWNLOAD_SERVER_HOST=\"host\"; every user of the server reads it from here.
#ifndef NURVO_DOWNLOAD_SERVER_HOST
#define NURVO_DOWNLOAD_SERVER_HOST "downloads.zorvanesound.com"
#endif
