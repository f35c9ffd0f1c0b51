; The Windows installer (make windows): zor in Program Files\zor, a
; Start-menu entry that starts it in that folder, an uninstaller registered
; with Windows; /S installs and removes without a question.
; makensis -DVERSION=1.0.0 -DSTAGE=<the zip's folder> -DOUTFILE=<setup.exe> zor.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

Name "zor"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\zor"
BrandingText "zor ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "zor"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "zor setup"
VIAddVersionKey "CompanyName" "The zor team"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 The zor team"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\zor"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "zor"
  SetRegView 64
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}\zor.exe"
  File "${STAGE}\zor.com"
  File "${STAGE}\zor.pal"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\NOTICE.txt"
  SetOutPath "$INSTDIR\licenses"
  File "${STAGE}\licenses\*.txt"
  ; The shortcut starts zor in its own folder, beside its zor.pal.
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\zor.lnk" "$INSTDIR\zor.exe" "" "$INSTDIR\zor.exe" 0
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "zor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The zor team"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\zor.lnk"
  Delete "$INSTDIR\zor.exe"
  Delete "$INSTDIR\zor.com"
  Delete "$INSTDIR\zor.pal"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\NOTICE.txt"
  Delete "$INSTDIR\licenses\*.txt"
  RMDir "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
