# SPDX-License-Identifier: Apache-2.0
# The layers' graph, by folder: the one statement of which folder's code may
# use which. tests/layers_check.cmake checks the include lines against it,
# cmake/QuilanLayers.cmake the libraries' links.
# A folder and the folders it may include from (its own always).
# The host: safe files, cleanup, signal blocking (nothing of the project).
set(uses_host "")
# The emulated PC's machine: registers, the interrupt vector, memory.
set(uses_machine "")
# The resident's call protocol, shared by its callers and the emulator.
set(uses_protocol "")
set(uses_codesets "")
set(uses_keytable "")
set(uses_pc machine codesets)
set(uses_terminal host machine codesets pc)
set(uses_quilan host machine protocol codesets keytable pc)
set(uses_resident host machine protocol)
set(uses_table codesets)
# The one start-up of the machine that the mains and the tests share.
set(uses_startup host machine protocol codesets keytable pc terminal quilan)
set(uses_lexvan host machine protocol codesets keytable pc terminal resident table)
set(uses_ctlkey host machine protocol codesets keytable pc terminal resident)
# qltab converts with the code-set tables directly: no resident, no emulator,
# no machine.
set(uses_qltab host codesets table)
# The programs' mains install the machine, the emulator over it.
set(uses_main host machine protocol codesets keytable pc terminal resident table quilan startup lexvan ctlkey)
# The Python module: the table library's public headers, the code sets and
# the host's safe file, nothing else.
set(uses_python host codesets table)
set(folders host machine protocol codesets keytable pc terminal quilan resident table startup lexvan ctlkey qltab python)
# qlemu, the emulated resident's control: the emulator's state file and the
# call protocol, nothing of the PC, the console or the programs.
set(uses_qlemu machine protocol keytable quilan)
# The tools beside the generators (qldemo): the machine and the emulator,
# none of the programs' libraries.
set(uses_tools host machine protocol codesets keytable pc terminal quilan resident startup)
# The tests, the benchmarks and the fuzz targets reach every layer.
set(uses_tests ${folders} fuzz)
set(uses_bench ${folders} tests)
set(uses_fuzz ${folders} tests)
# Every folder that holds sources is one of these (layers_check.cmake
# refuses sources in any other).
set(checked_folders ${folders} qlemu tools tests bench fuzz)
# Include cycles between the files of one folder that are known and left for
# a later step, each as its files (path without extension) joined by "|".
set(include_cycles_pending "")
# The project libraries built from each folder.
set(libraries_host ql_host)
set(libraries_machine ql_machine)
set(libraries_protocol ql_protocol)
set(libraries_codesets ql_codesets)
set(libraries_keytable ql_keytable)
set(libraries_pc ql_pc)
set(libraries_terminal ql_terminal)
set(libraries_quilan ql_quilan)
set(libraries_resident ql_resident)
set(libraries_table ql_table)
set(libraries_startup ql_startup)
set(libraries_lexvan lexvan_core)
set(libraries_ctlkey ctlkey_core)
set(libraries_qltab qltab_core qltab_text qltab_i18n)
set(libraries_python quilan_tables) # where pybind11 and the Python headers are found
