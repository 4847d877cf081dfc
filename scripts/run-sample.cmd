@echo off
rem run-sample.cmd: runs varnel-sim.exe on the sample market in this folder, with the
rem Varnel1.dll and varnel-sim.exe of the release folder above it. Options go to the
rem simulator (run-sample.cmd --csv).
rem
rem The simulator loads the plug-in from its own folder, and the plug-in reads the block
rem files in data\b$\Block beside the program that loaded it; so the two programs and the
rem sample are copied into a fresh folder under %TEMP%, run there, and the folder removed.
rem Nothing is written where the release was unzipped.
setlocal
set "release=%~dp0.."
set "work=%TEMP%\varnel-sample-%RANDOM%%RANDOM%"
mkdir "%work%"
copy /y "%release%\Varnel1.dll" "%work%\" >nul
copy /y "%release%\varnel-sim.exe" "%work%\" >nul
copy /y "%~dp0stocks.txt" "%work%\" >nul
xcopy /e /i /q /y "%~dp0data" "%work%\data" >nul
rem Checked by what arrived: the copy commands' exit codes differ between systems.
for %%f in (Varnel1.dll varnel-sim.exe stocks.txt data\b$\Block\993001.blk) do (
  if not exist "%work%\%%f" goto failed
)
"%work%\varnel-sim.exe" %*
set "status=%ERRORLEVEL%"
rmdir /s /q "%work%"
rem Started with a double-click (no options), the window would close at once: wait.
if "%~1"=="" pause
exit /b %status%

:failed
echo run-sample.cmd: cannot copy the release's files into %work% 1>&2
if exist "%work%\" rmdir /s /q "%work%"
exit /b 3
