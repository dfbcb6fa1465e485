# Writes the desktop entry with Exec= naming entry_program, quoted and escaped as the desktop
# entry format asks where the path holds more than plain path characters.
# In: entry_source, entry_program, entry_target.
set(program "${entry_program}")
if(program MATCHES "[^A-Za-z0-9/._+-]")
  # Inside a quoted argument ", `, $ and \ take a backslash, and % is doubled; the value
  # itself then escapes every backslash once more.
  foreach(reserved IN ITEMS "\\" "\"" "`" "$")
    string(REPLACE "${reserved}" "\\${reserved}" program "${program}")
  endforeach()
  string(REPLACE "%" "%%" program "${program}")
  string(REPLACE "\\" "\\\\" program "\"${program}\"")
endif()
file(STRINGS "${entry_source}" lines)
set(entry "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Exec=")
    set(line "Exec=${program}")
  endif()
  string(APPEND entry "${line}\n")
endforeach()
message(STATUS "Installing: ${entry_target}")
file(WRITE "${entry_target}" "${entry}")
