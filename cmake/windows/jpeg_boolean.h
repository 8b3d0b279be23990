// Forced into the framework's sources on MinGW builds. The framework's JPEG
// loader includes the system libjpeg inside juce::jpeglibNamespace and then
// names jpeglibNamespace::boolean; libjpeg's Windows jconfig.h leaves that
// typedef out once the Windows headers have declared ::boolean, so it is
// declared here, with the same type (unsigned char) on both sides.
#pragma once

#ifdef __cplusplus
namespace juce { namespace jpeglibNamespace { typedef unsigned char boolean; } }
#endif
