# The simulator's include fence, checked with the simulator's own compile flags.
#
#   cmake -DCOMPILE_COMMANDS=<build>/compile_commands.json -DSOURCE=<a source of valcorin_sim>
#         -DSOURCE_DIR=<repository> -DWORK=<scratch folder> -P SimFence.cmake
#
# The command that compiles SOURCE is taken from the compilation database and run on small
# translation units instead of SOURCE:
# - every header of every server module other than codec and base, and the Qt Sql, Widgets and
#   SerialPort headers, must fail to compile for want of the header itself;
# - one unit including every header of codec and base and a header of the simulator must compile,
#   so the fence is not passed by a command that cannot compile anything.

foreach(var COMPILE_COMMANDS SOURCE SOURCE_DIR WORK)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "SimFence.cmake needs -D${var}=...")
    endif()
endforeach()

# The compile command of SOURCE, without its output, input and dependency-file arguments.
file(READ ${COMPILE_COMMANDS} database)
string(JSON count LENGTH "${database}")
math(EXPR last "${count} - 1")
set(command "")
foreach(i RANGE ${last})
    string(JSON file GET "${database}" ${i} file)
    if(file STREQUAL SOURCE)
        string(JSON command GET "${database}" ${i} command)
        string(JSON directory GET "${database}" ${i} directory)
        break()
    endif()
endforeach()
if(command STREQUAL "")
    message(FATAL_ERROR "no compile command for ${SOURCE} in ${COMPILE_COMMANDS}")
endif()
separate_arguments(words UNIX_COMMAND "${command}")
set(flags "")
set(skip FALSE)
foreach(word ${words})
    if(skip)
        set(skip FALSE)
    elseif(word MATCHES "^-(o|c|MF|MT|MQ)$")
        set(skip TRUE)
    elseif(NOT word MATCHES "^-M(D|MD)$")
        list(APPEND flags ${word})
    endif()
endforeach()

file(MAKE_DIRECTORY ${WORK})

# Compiles a unit of the given lines; sets <ok> to TRUE when it compiles and <output> to the
# compiler's messages.
function(compile_unit name lines ok output)
    set(unit ${WORK}/${name}.cpp)
    string(REPLACE ";" "\n" text "${lines}")
    file(WRITE ${unit} "${text}\n")
    execute_process(COMMAND ${flags} -fsyntax-only ${unit} WORKING_DIRECTORY ${directory}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(result EQUAL 0)
        set(${ok} TRUE PARENT_SCOPE)
    else()
        set(${ok} FALSE PARENT_SCOPE)
    endif()
    set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

# The headers the simulator may not reach.
set(forbidden "")
file(GLOB modules LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
foreach(module ${modules})
    if(IS_DIRECTORY ${SOURCE_DIR}/src/${module} AND NOT module MATCHES "^(codec|base)$")
        file(GLOB headers RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/${module}/*.h)
        foreach(header ${headers})
            list(APPEND forbidden "\"${header}\"")
        endforeach()
    endif()
endforeach()
foreach(module db app ui registry editor)
    if(NOT forbidden MATCHES "\"${module}/")
        message(FATAL_ERROR "no header of src/${module} found to fence off")
    endif()
endforeach()
list(APPEND forbidden "<QSqlDatabase>" "<QWidget>" "<QSerialPort>")

set(breaches "")
set(n 0)
foreach(include ${forbidden})
    math(EXPR n "${n} + 1")
    compile_unit(forbidden_${n} "#include ${include}" ok output)
    string(REGEX REPLACE "^[\"<](.*)[\">]$" "\\1" header "${include}")
    # gcc: "fatal error: db/RowSet.h: No such file or directory"; clang: "'db/RowSet.h' file not found".
    string(REPLACE "." "\\." pattern "${header}")
    if(ok OR NOT output MATCHES "${pattern}'?:? (No such file or directory|file not found)")
        list(APPEND breaches "${include}")
        message("${include} is within the simulator's reach:\n${output}")
    endif()
endforeach()

set(allowed "")
foreach(module codec base)
    file(GLOB headers RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/${module}/*.h)
    foreach(header ${headers})
        list(APPEND allowed "#include \"${header}\"")
    endforeach()
endforeach()
list(APPEND allowed "#include \"sim/logger/Logger.h\"")
compile_unit(allowed "${allowed}" ok output)
if(NOT ok)
    message(FATAL_ERROR "the codecs, base and the simulator's own headers do not compile with the "
                        "simulator's flags:\n${output}")
endif()

list(LENGTH forbidden checked)
if(breaches)
    message(FATAL_ERROR "the simulator can include: ${breaches}")
endif()
message("fence holds: ${checked} headers out of reach, codec, base and sim/ within it")
