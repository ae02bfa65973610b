// SPDX-License-Identifier: MIT
// The decode helper the program starts: it decodes the slides' pictures,
// confined, in a process of its own.

#include "DecodeHelper.h"

int main(int argc, char** argv) {
    DecodeHelper::Options options;
    options.confine = SLIDESHOW_SANDBOX;
    return DecodeHelper::run(argc, argv, options);
}
