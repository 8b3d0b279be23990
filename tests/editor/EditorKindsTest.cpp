#include <gtest/gtest.h>

#include <map>
#include <string>

#include "editor/EditorLayout.h"
#include "processor/HostParameters.h"

// The editor's own columns say which request a control raises and which
// buttons switch each other off; the processor and the hosts go by the
// parameter rows' kinds. A control whose columns disagree with its row would
// load where a host's write rebuilds (or the reverse), or leave two flags of
// one group on.
TEST (EditorLayoutTable, RequestAndRadioGroupColumnsAgreeWithTheParameterKinds)
{
    using EditorLayout::Request;
    std::map<int, int> groupOfRadioGroup;     // editor radio group -> the row kinds' group

    for (size_t i = 0; i < EditorLayout::rows.size(); ++i)
    {
        const auto& row = EditorLayout::rows[i];
        SCOPED_TRACE ("row " + std::to_string (i + 1) + " " + row.text);

        if (row.parameter < 0)
        {
            EXPECT_EQ (row.request, Request::none);
            EXPECT_EQ (row.radioGroup, 0);
            continue;
        }

        const auto mic = ParameterKinds::choiceOf (row.parameter);
        const auto expected = mic == 1 ? Request::mic1Load
                            : mic == 2 ? Request::mic2Load
                            : ParameterKinds::isMix (row.parameter) ? Request::rebuild
                            : Request::none;

        if (row.parameter == ParameterTable::solo1_is_selected || row.parameter == ParameterTable::solo2_is_selected)
            EXPECT_EQ (row.request, Request::solo);
        else if (row.parameter == ParameterTable::eco_mode)
            EXPECT_EQ (row.request, Request::none);   // the eco toggle only shows the mode
        else
            EXPECT_EQ (row.request, expected);

        const auto group = ParameterKinds::groupOf (row.parameter);
        EXPECT_EQ (row.radioGroup != 0, group >= 0);

        if (row.radioGroup != 0)
        {
            const auto [it, added] = groupOfRadioGroup.emplace (row.radioGroup, group);
            EXPECT_EQ (it->second, group) << "radio group " << row.radioGroup << " spans two kinds' groups";
        }
    }

    // One radio group per kinds' group, not two groups for one set of flags.
    std::map<int, int> radioGroupOfGroup;
    for (const auto& [radio, group] : groupOfRadioGroup)
        EXPECT_TRUE (radioGroupOfGroup.emplace (group, radio).second) << "group " << group << " split over radio groups";
}
