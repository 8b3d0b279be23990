/* The editor's layout table (source/editor/EditorLayout.h) for the scripts
   that click the editor from outside: the end-to-end runs and the soak run
   take every position from here rather than writing pixels of their own.

   Usage:
     cabsim_editor_layout size                "W H": the editor's width and height
     cabsim_editor_layout centre PARAMETER    "X Y": the centre of the control that
                                              writes PARAMETER, in editor pixels;
                                              also the IR file strip's buttons by
                                              name: mic1_library, mic1_file,
                                              mic1_previous, mic1_next, mic1_load
                                              (mic2_ the same) and align, and the
                                              session strip's by name: undo, redo,
                                              slot_a, slot_b, copy, sounds, scale
     cabsim_editor_layout controls            "X Y W H PARAMETER" of every button
                                              and slider, one a line (the tone
                                              strip's controls last; not the IR
                                              file strip's, whose buttons open
                                              choosers and read files)

   Exit status 0; 1 when no control writes PARAMETER; 2 for a wrong command
   line. */

#include "editor/EditorLayout.h"
#include "common/ParameterTable.h"

#include <cstdio>
#include <cstring>

namespace
{
    const char* parameterName (const EditorLayout::Row& row)
    {
        return ParameterTable::rows[(size_t) row.parameter].identifier;
    }

    int usage()
    {
        std::fputs ("usage: cabsim_editor_layout size | centre PARAMETER | controls\n", stderr);
        return 2;
    }
}

int main (int argc, char** argv)
{
    if (argc == 2 && std::strcmp (argv[1], "size") == 0)
    {
        std::printf ("%d %d\n", EditorLayout::editorWidth, EditorLayout::editorHeight);
        return 0;
    }

    if (argc == 2 && std::strcmp (argv[1], "controls") == 0)
    {
        for (const auto& row : EditorLayout::rows)
            if (row.kind != EditorLayout::Kind::label)
                std::printf ("%d %d %d %d %s\n", row.x, row.y, row.width, row.height, parameterName (row));

        for (int i = 0; i < ParameterTable::numToneRows; ++i)
        {
            const auto b = EditorLayout::toneControlBounds (i);
            std::printf ("%d %d %d %d %s\n", b.x, b.y, b.width, b.height, ParameterTable::rows[(size_t) (ParameterTable::firstToneIndex + i)].identifier);
        }

        return 0;
    }

    if (argc == 3 && std::strcmp (argv[1], "centre") == 0)
    {
        for (const auto& row : EditorLayout::rows)
        {
            if (row.kind != EditorLayout::Kind::label && std::strcmp (parameterName (row), argv[2]) == 0)
            {
                std::printf ("%d %d\n", row.x + row.width / 2, row.y + row.height / 2);
                return 0;
            }
        }

        // A tone slider's track is the top half of its bounds, over its text box.
        for (int i = 0; i < ParameterTable::numToneRows; ++i)
        {
            if (std::strcmp (ParameterTable::rows[(size_t) (ParameterTable::firstToneIndex + i)].identifier, argv[2]) == 0)
            {
                const auto b = EditorLayout::toneControlBounds (i);
                const auto trackHeight = i == EditorLayout::tonePolarity ? b.height : b.height - EditorLayout::textBoxHeight;
                std::printf ("%d %d\n", b.x + b.width / 2, b.y + trackHeight / 2);
                return 0;
            }
        }

        const auto printCentre = [] (EditorLayout::Bounds b) { std::printf ("%d %d\n", b.x + b.width / 2, b.y + b.height / 2); };

        if (std::strcmp (argv[2], "align") == 0)
        {
            printCentre (EditorLayout::alignButtonBounds);
            return 0;
        }

        for (int mic : { 1, 2 })
        {
            for (int control = EditorLayout::irLibrary; control < EditorLayout::numIRControls; ++control)
            {
                char name[32];
                std::snprintf (name, sizeof (name), "mic%d_%s", mic, EditorLayout::irControlNames[control]);

                if (std::strcmp (argv[2], name) == 0)
                {
                    printCentre (EditorLayout::irControlBounds (mic, control));
                    return 0;
                }
            }
        }

        for (int control = 0; control < EditorLayout::numSessionControls; ++control)
        {
            if (std::strcmp (argv[2], EditorLayout::sessionControlNames[control]) == 0)
            {
                printCentre (EditorLayout::sessionControlBounds (control));
                return 0;
            }
        }

        std::fprintf (stderr, "cabsim_editor_layout: no control writes \"%s\"\n", argv[2]);
        return 1;
    }

    return usage();
}
