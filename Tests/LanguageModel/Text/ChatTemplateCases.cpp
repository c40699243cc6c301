#include "ChatTemplateCases.h"

namespace {

const char *const conversation = R"J({
    "bos_token": "<|begin_of_text|>", "eos_token": "<|eot_id|>", "add_generation_prompt": true,
    "messages": [
        {"role": "system", "content": "  You are a careful copy editor.\n"},
        {"role": "user", "content": "<dictation>hello this is a test</dictation>"},
        {"role": "assistant", "content": "Hello, this is a test."},
        {"role": "user", "content": "<dictation>what time is the meeting</dictation>"}
    ]})J";

const char *const toolConversation = R"J({
    "bos_token": "<|begin_of_text|>", "add_generation_prompt": true,
    "tools": [{"type": "function", "function": {"name": "weather", "description": "Forecast for a city – in °C",
               "parameters": {"type": "object", "properties": {"city": {"type": "string"}}, "required": ["city"]}}}],
    "messages": [
        {"role": "system", "content": "Answer briefly."},
        {"role": "user", "content": "Weather in Oslo?"},
        {"role": "assistant", "content": "", "tool_calls": [{"type": "function", "function": {"name": "weather", "arguments": {"city": "Oslo", "days": 2}}}]},
        {"role": "tool", "content": "{\"temperature\": -3.5}"},
        {"role": "tool", "content": "windy"},
        {"role": "assistant", "content": "It is cold and windy."},
        {"role": "user", "content": "Thanks!"}
    ]})J";

const char *const thinkingHistory = R"J({
    "add_generation_prompt": true, "enable_thinking": true,
    "messages": [
        {"role": "user", "content": "First question"},
        {"role": "assistant", "content": "<think>\nreasoning one\n</think>\n\nFirst answer"},
        {"role": "user", "content": "Second question"},
        {"role": "assistant", "content": "Second answer", "reasoning_content": "\nreasoning two\n"},
        {"role": "assistant", "content": "<think>third</think>Third answer"}
    ]})J";

} // namespace

const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        // Whole templates of the two families.
        {"header template, conversation", "@header-chat-template.jinja", conversation},
        {"header template, tools and tool results", "@header-chat-template.jinja", toolConversation},
        {"header template, given date, no prompt", "@header-chat-template.jinja",
         R"J({"bos_token": "<s>", "date_string": "3 Mar 2026", "messages": [{"role": "user", "content": "hi"}]})J"},
        {"header template, two tool calls raise", "@header-chat-template.jinja",
         R"J({"messages": [{"role": "assistant", "tool_calls": [{"function": {"name": "a", "arguments": {}}}, {"function": {"name": "b", "arguments": {}}}]}]})J"},
        {"reasoning template, thinking off", "@reasoning-chat-template.jinja",
         R"J({"add_generation_prompt": true, "enable_thinking": false, "messages": [
            {"role": "system", "content": "You are a copy editor.\nKeep the meaning."},
            {"role": "user", "content": "<dictation>send it to Odile actually Ivor</dictation>"},
            {"role": "assistant", "content": "Send it to Ivor."},
            {"role": "user", "content": "<dictation>I am getting milk eggs and cheese</dictation>"},
            {"role": "assistant", "content": "- Milk\n- Eggs\n- Cheese"},
            {"role": "user", "content": "<dictation></dictation>"}]})J"},
        {"reasoning template, thinking on", "@reasoning-chat-template.jinja", thinkingHistory},
        {"reasoning template, thinking unset", "@reasoning-chat-template.jinja",
         R"J({"add_generation_prompt": true, "messages": [{"role": "user", "content": "Hi"}]})J"},
        {"reasoning template, tools", "@reasoning-chat-template.jinja", toolConversation},
        {"reasoning template, no generation prompt", "@reasoning-chat-template.jinja",
         R"J({"enable_thinking": false, "messages": [{"role": "user", "content": "Hi"}, {"role": "assistant", "content": "<think>x</think>Hello"}]})J"},
        {"reasoning template, unknown role raises", "@reasoning-chat-template.jinja",
         R"J({"messages": [{"role": "narrator", "content": "Once upon a time"}]})J"},
        {"reasoning template, empty conversation", "@reasoning-chat-template.jinja", R"J({"add_generation_prompt": true, "messages": []})J"},

        // Loop controls and loop variables.
        {"break, continue and else",
         "{% for x in items %}{% if x == 2 %}{% continue %}{% endif %}{% if x > 4 %}{% break %}{% endif %}[{{ x }}]{% else %}none{% endfor %}"
         "|{% for x in [] %}a{% else %}empty{% endfor %}",
         R"J({"items": [1, 2, 3, 4, 5, 6]})J"},
        {"loop variables",
         "{% for x in 'abc' %}{{ loop.index }}{{ loop.index0 }}{{ loop.revindex }}{{ loop.revindex0 }}{{ loop.first }}{{ loop.last }}"
         "{{ loop.length }}({{ loop.previtem }},{{ loop.nextitem }}){{ loop.cycle('x', 'y') }};{% endfor %}",
         "{}"},
        {"loop filter and nested loops",
         "{% for m in messages if m.role != 'system' %}{{ loop.index }}/{{ loop.length }}:{{ m.role }}"
         "{% for c in m.content %}{% if loop.first %}<{{ c }}{% endif %}{% endfor %} {% endfor %}",
         conversation},
        {"loop unpacking and dict iteration",
         "{% for k, v in d.items() %}{{ k }}={{ v }};{% endfor %}{% for k in d %}{{ k }}{% endfor %}{% for a, b in [[1, 2], (3, 4)] %}{{ a + b }}{% endfor %}",
         R"J({"d": {"z": 1, "a": "two", "m": [3]}})J"},
        {"loop scoping",
         "{% set x = 'outer' %}{% for i in [1, 2] %}[{{ x }}]{% set x = i %}({{ x }}){% endfor %}{{ x }}"
         "{% if true %}{% set y = 'kept' %}{% endif %}{{ y }}",
         "{}"},

        // Namespaces and assignments.
        {"namespace across loops",
         "{% set ns = namespace(count=0, last='', seen=[]) %}{% for m in messages %}{% set ns.count = ns.count + 1 %}"
         "{% set ns.last = m.role %}{% set ns.seen = ns.seen + [m.role[0]] %}{% endfor %}{{ ns.count }} {{ ns.last }} {{ ns.seen }} {{ ns.missing is defined }}",
         conversation},
        {"namespace from a dictionary", "{% set ns = namespace({'a': 1}, b=2) %}{{ ns.a + ns.b }}{{ ns }}", "{}"},
        {"assignment on a non-namespace fails", "{% set d = {} %}{% set d.x = 1 %}", "{}"},
        {"set forms", "{% set a, b = 1, 'two' %}{% set c %}block {{ a }}\n{% endset %}{{ b }}{{ c }}{{ c | length }}", "{}"},

        // Macros.
        {"macros with defaults and keywords",
         "{% macro tag(name, body='', close=true) -%}<{{ name }}>{{ body }}{% if close %}</{{ name }}>{% endif %}{%- endmacro %}"
         "{{ tag('a') }}{{ tag('b', 'x') }}{{ tag('c', close=false) }}{{ tag(body='y', name='d') | upper }}",
         "{}"},
        {"recursive macro and late binding",
         "{% macro down(n) %}{{ n }}{% if n > 0 %}{{ down(n - 1) }}{% endif %}{% endmacro %}{% set suffix = '!' %}"
         "{% macro shout() %}{{ suffix }}{% endmacro %}{% set suffix = '?' %}{{ down(3) }}{{ shout() }}",
         "{}"},
        {"macro with too many arguments fails", "{% macro m(a) %}{% endmacro %}{{ m(1, 2) }}", "{}"},

        // raise_exception.
        {"raise_exception surfaces its message",
         "{% if messages | length > 1 %}{{ raise_exception('Conversation roles must alternate user/assistant/user/assistant/...') }}{% endif %}",
         conversation},

        // Whitespace control.
        {"trim and lstrip blocks", "a\n  {% if true %}\n  b\n  {% endif %}\nc\n  {# note #}\nd\n", "{}"},
        {"minus strips", "a  {%- if true -%}  b  {%+ endif %}  c {{- ' d ' -}}  e\n\n{%- set x = 1 %}\n  f", "{}"},
        {"lstrip only at line start", "{% if true %}  {% endif %}x|  {% if true %}y{% endif %}|{{ 'a' }}  {% if true %}z{% endif %}", "{}"},
        {"plus keeps indentation", "x\n  {%+ if true %}y{% endif %}\n\t{% if true %}z{% endif %}", "{}"},
        {"output tags keep their line", "{{ 1 }}\n{{ 2 }}\n  {{ 3 }}\n", "{}"},
        {"windows line breaks", "a\r\n{% if true %}\r\nb\r\n{% endif %}\r\nc\r\n", "{}"},
        {"trailing newlines", "a\n\n", "{}"},
        // Only LF, CR LF and CR end lines: other separators are text, kept
        // as written, also around block tags and at the very end; they are
        // white space where tags strip it.
        {"other separators are text",
         "a\u2028b\u2029c\xC2\x85" "d\ve\ff\x1c" "g\x1d" "h\x1e" "i|{% if true %}\u2028x\v{% endif %}\x1c" "y\f{# c #}\u2029z\u2028", "{}"},
        {"other separators strip as white space",
         "a \u2028\u00a0 {%- if true -%} \u3000\u2029 b{% endif %}|x\n\u2028 {% if true %}y{% endif %}|{% set v = 1 %}{{\u2028v\u2029}}"
         "|{%\u2029raw\u2029%}r{%\xC2\x85" "endraw\xC2\x85" "-%}\v s", "{}"},
        {"comments and raw", "{# a comment with {{ tags }} #}x{% raw %}{{ kept }} {% if %}{% endraw %}y", "{}"},
        {"generation block", "{% generation %}  answer {{ 1 }}{% endgeneration %}", "{}"},

        // Slicing and subscripts.
        {"slicing",
         "{% set x = [1, 2, 3, 4, 5] %}{{ x[1:] }}{{ x[:-1] }}{{ x[-2:] }}{{ x[::2] }}{{ x[::-1] }}{{ x[10:] }}{{ x[4:1:-1] }}"
         "{{ 'héllo wörld'[::-1] }}{{ 'abcdef'[1:-1] }}{{ 'abc'[0:100] }}{{ messages[-1].content[:11] }}",
         conversation},
        {"subscripts", "{{ x[0] }}{{ x[-1] }}{{ x[9] }}|{{ d['k'] }}{{ d.k }}{{ d['missing'] }}{{ 'héllo'[1] }}{{ d.items is defined }}",
         R"J({"x": [10, 20], "d": {"k": "v"}})J"},
        {"attribute of undefined fails", "{{ d.missing.deeper }}", R"J({"d": {}})J"},

        // Filters.
        {"text filters",
         "{{ '  x  ' | trim }}|{{ 'xxhixx' | trim('x') }}|{{ 'Straße' | upper }}|{{ 'ÉCOLE' | lower }}|{{ 'hello wide-world (ok)' | title }}"
         "|{{ 'hELLO' | capitalize }}|{{ 'a b a' | replace('a', 'o') }}|{{ 'aaa' | replace('a', 'b', 2) }}|{{ 3 | string }}{{ none | string }}",
         "{}"},
        {"sequence filters",
         "{{ [3, 1, 2] | first }}{{ [3, 1, 2] | last }}{{ 'abc' | first }}{{ [] | first }}|{{ [1, 'a', none] | join }}|{{ ['a', 'b'] | join(', ') }}"
         "|{{ messages | map(attribute='role') | join(',') }}|{{ 'ab' | list }}|{{ d | list }}|{{ d | items | list }}|{{ [1, 2] | reverse | list }}{{ 'abc' | reverse }}"
         "|{{ messages | length }}{{ 'héllo' | count }}{{ d | length }}{{ undefined_name | length }}",
         R"J({"d": {"b": 1, "a": 2}, "messages": [{"role": "user"}, {"role": "assistant"}]})J"},
        {"selecting filters",
         "{{ messages | selectattr('role', 'equalto', 'user') | map(attribute='content') | list }}"
         "{{ messages | rejectattr('role', 'eq', 'user') | list | length }}{{ messages | selectattr('tool_calls', 'defined') | list | length }}"
         "{{ [1, 0, 2, none] | select | list }}{{ [1, 2, 3] | select('odd') | list }}{{ [1, 2, 3] | reject('odd') | list }}"
         "{{ ['a', 'b'] | map('upper') | list }}{{ [1, 2] | map('string') | join('-') }}{{ messages | map(attribute='missing', default='-') | list }}",
         R"J({"messages": [{"role": "user", "content": "a"}, {"role": "system", "content": "b"}, {"role": "assistant", "tool_calls": []}]})J"},
        {"default and numbers",
         "{{ missing | default('d') }}{{ '' | default('d') }}{{ '' | default('d', true) }}{{ none | d('n') }}{{ false | default('f', boolean=true) }}"
         "|{{ 3.7 | int }}{{ '42' | int }}{{ ' -7 ' | int }}{{ '3.5' | int }}{{ 'x' | int }}{{ 'x' | int(5) }}|{{ '3.5' | float }}{{ 3 | float }}"
         "{{ 'y' | float }}|{{ -5 | abs }}{{ -2.5 | abs }}",
         "{}"},
        {"tojson",
         "{{ data | tojson }}\n{{ data | tojson(indent=2) }}\n{{ data | tojson(sort_keys=true) }}\n{{ data | tojson(separators=(',', ':')) }}"
         "\n{{ 'é \"q\" \\\\ \\n\\t\\u0001 </script>' | tojson }}{{ 'é' | tojson(ensure_ascii=true) }}\n{{ [] | tojson(indent=2) }}{{ {} | tojson }}"
         "{{ [0.5, 1e20, -0.0001, 12345678.9] | tojson }}",
         R"J({"data": {"name": "Tåg", "list": [1, 2.5, null, true, false, {"nested": []}], "emoji": "😀", "empty": {}}})J"},
        {"tojson of undefined fails", "{{ missing | tojson }}", "{}"},
        {"unknown filter fails", "{{ 'a' | split(',') }}", "{}"},

        // Tests.
        {"tests",
         "{{ x is defined }}{{ missing is undefined }}{{ none is none }}{{ true is boolean }}{{ 1 is boolean }}{{ true is true }}{{ 1 is true }}"
         "{{ false is false }}{{ 1 is integer }}{{ 1.5 is float }}{{ 1 is number }}{{ true is number }}{{ 's' is string }}{{ d is mapping }}"
         "{{ 's' is iterable }}{{ 1 is iterable }}{{ [] is sequence }}{{ d is sequence }}{{ 3 is odd }}{{ 4 is even }}{{ 9 is divisibleby 3 }}"
         "{{ 1 is eq 1 }}{{ 'a' is equalto 'b' }}{{ 2 is gt 1 }}{{ 2 is lt 1 }}{{ 2 is ge 2 }}{{ 1 is ne 2 }}{{ 'a' is in 'cat' }}"
         "{{ 'abc' is lower }}{{ 'ABC' is upper }}{{ x is not none }}{{ range is callable }}{{ x is not string }}",
         R"J({"x": 1, "d": {"k": 1}})J"},

        // String and dictionary methods.
        {"string methods",
         "{{ '  hi  '.strip() }}|{{ '\\n\\nhi\\n'.lstrip('\\n') }}|{{ 'hi\\n\\n'.rstrip() }}|{{ 'hi'.startswith('h') }}{{ 'hi'.startswith(('x', 'h')) }}"
         "{{ 'hi'.endswith('i') }}|{{ 'a,b,,c'.split(',') }}{{ ' a  b '.split() }}{{ 'a b c'.split(' ', 1) }}{{ 'a b c'.rsplit(' ', 1) }}"
         "{{ 'aXbXc'.rsplit('X') }}|{{ 'Mixed Case'.upper() }}{{ 'Mixed Case'.lower() }}{{ 'ab ab'.replace('a', 'x', 1) }}"
         "{{ 'hello wORLD'.title() }}{{ 'hELLO'.capitalize() }}|{{ content.split('</think>')[-1].lstrip('\\n') }}",
         R"J({"content": "<think>\nplan\n</think>\n\nAnswer"})J"},
        {"dictionary methods",
         "{{ d.get('a') }}{{ d.get('z') }}{{ d.get('z', 'fallback') }}{% for k, v in d.items() %}{{ k }}{{ v }}{% endfor %}"
         "{{ d.keys() | list }}{{ d.values() | list }}{{ d['items'] is defined }}",
         R"J({"d": {"a": 1, "b": [2]}})J"},

        // Operators and literals.
        {"arithmetic",
         "{{ 1 + 2 * 3 }} {{ (1 + 2) * 3 }} {{ 7 / 2 }} {{ 4 / 2 }} {{ 7 // 2 }} {{ -7 // 2 }} {{ 7.5 // 2 }} {{ -7 % 3 }} {{ 7 % -3 }} {{ 5.5 % 2 }}"
         " {{ 2 ** 10 }} {{ 2 ** 3 ** 2 }} {{ - 2 ** 2 }} {{ 2 ** -1 }} {{ 10 - 2 - 3 }} {{ 1 + 2.0 }} {{ 0.1 + 0.2 }} {{ 1 / 3 }} {{ 1e16 }} {{ 1e15 }}"
         " {{ 0.0001 }} {{ 0.00001 }} {{ -0.0 }} {{ true + 1 }} {{ 2 * 3 ~ 4 }} {{ 'ab' * 3 }} {{ 2 * [1] }} {{ [1] + [2, 3] }} {{ 'a' + 'b' }}",
         "{}"},
        {"comparisons and logic",
         "{{ 1 < 2 < 3 }} {{ 1 < 2 == true }} {{ 'b' > 'a' }} {{ [1, 2] < [1, 3] }} {{ 1 == 1.0 }} {{ '1' == 1 }} {{ none == none }} {{ true == 1 }}"
         " {{ 'ab' in 'cabd' }} {{ 'a' in d }} {{ 3 not in [1, 2] }} {{ 'x' in missing }} {{ true and 'a' }} {{ false or 'b' }} {{ 0 or [] }}"
         " {{ 1 and 0 }} {{ not none }} {{ not 1 == 2 }} {{ 'yes' if 1 else 'no' }} {{ 'yes' if 0 }}| {{ (1, 2) == [1, 2] }}",
         R"J({"d": {"a": 1}})J"},
        {"literals and printing",
         "{{ [1, 'a', none, true, 1.5, {'k': 'v'}] }} {{ (1,) }} {{ () }} {{ {} }} {{ \"it's\" }} {{ ['it\\'s', 'a\"b', 'a\\'b\"c', '\\n\\u00e9\\x01'] }}"
         " {{ 'a\\tb\\x41\\u00e9\\d' }} {{ 'con' 'cat' }} {{ True }}{{ None }}{{ 1_000 }} {{ 2.5e-3 }} {{ {'a': {'b': [1, {'c': 2}]}} }}",
         "{}"},
        {"undefined values",
         "[{{ missing }}][{{ missing ~ 'x' }}][{{ missing | length }}][{% for x in missing %}x{% endfor %}][{{ missing is defined }}]"
         "[{{ missing == missing }}][{{ missing == none }}][{{ 'a' in missing }}][{{ none.x }}][{{ d.x is defined }}][{{ 'yes' if missing else 'no' }}]",
         R"J({"d": {}})J"},
        {"arithmetic on undefined fails", "{{ missing + 1 }}", "{}"},
        {"comparing text with a number fails", "{{ 'a' < 1 }}", "{}"},
        {"division by zero fails", "{{ 1 / 0 }}", "{}"},
        {"range", "{{ range(3) | list }}{{ range(1, 10, 3) | list }}{{ range(5, 0, -2) | list }}{% for i in range(2) %}{{ i }}{% endfor %}", "{}"},

        // Things outside the render are out of reach.
        {"no host attributes",
         "[{{ messages.__class__ }}][{{ ''.__class__ }}][{{ range.__globals__ }}][{{ namespace.__init__ }}][{{ config }}]"
         "[{{ request }}][{{ messages[0].update }}][{{ messages[0].clear }}]",
         conversation},
        {"no includes", "{% include 'tokenizer_config.json' %}", "{}"},
    };
    return table;
}
