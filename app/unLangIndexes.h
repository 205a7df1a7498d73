/*
 * Turns one list of name and number pairs into two things that stay in step: constants for reading
 * texts from the string table, and an array of number and name rows. The list is a macro that
 * applies another macro, X, to each pair; it is expanded twice with a different X, which is
 * undefined right after use. A new entry therefore needs a single X line. Numbers are written out,
 * not counted, so lines can be grouped by window and moved without effect on the constants, while
 * changing a number makes its name read a different text.
 */
#pragma once
// Names of the entries of the interface string table (see unLanguage.h).
// Window code reads texts as LangString(LangIndex::PlayCaption).
//
// Entries that are formats take their values through QString::arg: "%1",
// "%2", ... in the order given beside the entry. Texts of UTF-16 language
// files lose trailing blanks (their lines are trimmed), so callers add the
// blank after a label themselves.
#include <cstddef>

// X(name, index): every entry the program reads. LangIndexList below is
// made from the same list, so it always names them all.
#define VELMORA_LANGUAGE_ENTRIES(X)                                                                    \
    /* Main window: menus, toolbars, panels */                                                         \
    X(FileMenuCaption, 4)                                                                              \
    X(ExitCaption, 6)                                                                                  \
    X(OptionsCaption, 8)                                                                               \
    X(HelpMenuCaption, 9)                                                                              \
    X(AboutCaption, 12)                                                                                \
    X(AboutHint, 13)                                                                                   \
    X(ExitHint, 15)                                                                                    \
    X(OptionsHint, 16)                                                                                 \
    X(LanguageMenuHint, 17)                                                                            \
    X(FoldersPanelCaption, 22)                                                                         \
    X(PlayCaption, 23)                                                                                 \
    X(PlayHint, 24)                                                                                    \
    X(StopCaption, 25)                                                                                 \
    X(StopHint, 26)                                                                                    \
    X(PicturePanelCaption, 27)                                                                         \
    X(NewPictureHint, 28)                                                                              \
    X(DeletePictureHint, 29)                                                                           \
    X(SavePictureHint, 30)                                                                             \
    X(PrevPictureHint, 31)                                                                             \
    X(NextPictureHint, 32)                                                                             \
    X(LyricsPanelCaption, 33)                                                                          \
    X(OpenLyricsHint, 34)                                                                              \
    X(SaveLyricsHint, 35)                                                                              \
    X(CutLyricsHint, 36)                                                                               \
    X(CopyLyricsHint, 37)                                                                              \
    X(PasteLyricsHint, 38)                                                                             \
    X(SearchTagsCaption, 39)                                                                           \
    X(SearchTagsHint, 40)                                                                              \
    X(TrayActivateCaption, 51)                                                                         \
    X(CheckNewVersionCaption, 106)                                                                     \
    X(CheckNewVersionHint, 107)                                                                        \
    X(FilterByTagsCaption, 125)                                                                        \
    X(FilterByTagsHint, 126)                                                                           \
    X(ShowPictureCaption, 134)                                                                         \
    X(ShowPictureHint, 135)                                                                            \
    X(ShowLyricsCaption, 136)                                                                          \
    X(ShowLyricsHint, 137)                                                                             \
    X(ViewMenuCaption, 138)                                                                            \
    X(TagEditorCaption, 139)                                                                           \
    X(TagEditorHint, 140)                                                                              \
    X(HelpCaption, 141)                                                                                \
    X(HelpHint, 142)                                                                                   \
    X(RefreshCaption, 143) /* caption and hint */                                                      \
    X(TagEditorMissingMessage, 147)                                                                    \
    X(PromoButton1Caption, 150)                                                                        \
    X(PromoButton2Caption, 151)                                                                        \
    X(PromoButton3Caption, 152)                                                                        \
    X(PromoButton4Caption, 153)                                                                        \
    X(PromoButton5Caption, 154)                                                                        \
    X(VolumeHint, 160)                                                                                 \
    X(RefreshScriptsCaption, 1028)                                                                     \
    X(RefreshScriptsHint, 1029)                                                                        \
    /* Music list column captions, by column: 0 1 3 2 4 5 6 7 8 9 10 */                                \
    X(ColumnFileName, 53)                                                                              \
    X(ColumnTitle, 54)                                                                                 \
    X(ColumnAlbum, 55)                                                                                 \
    X(ColumnAuthor, 56)                                                                                \
    X(ColumnNumber, 57)                                                                                \
    X(ColumnGenre, 58)                                                                                 \
    X(ColumnYear, 59)                                                                                  \
    X(ColumnDuration, 60)                                                                              \
    X(ColumnFileSize, 61)                                                                              \
    X(ColumnBitrate, 62)                                                                               \
    X(ColumnFrequency, 63)                                                                             \
    X(ColumnAlbumArtist, 3980)                                                                         \
    X(ColumnDisc, 3981)                                                                                \
    X(ColumnComposer, 3982)                                                                            \
    X(ColumnComment, 3983)                                                                             \
    /* Progress window and its tray notice */                                                          \
    X(PauseCaption, 18)                                                                                \
    X(ResumeCaption, 19)                                                                               \
    X(ProgressStopCaption, 20)                                                                         \
    X(MinimizeCaption, 21)                                                                             \
    X(TrayNoticeLine1, 49)                                                                             \
    X(TrayNoticeLine2, 50)                                                                             \
    /* Tag search run */                                                                               \
    X(SearchProgressCaption, 42)                                                                       \
    X(SearchStartText, 43)       /* shown with "..." appended */                                       \
    X(SearchFileText, 44)        /* %1 file path */                                                    \
    X(SearchStatusText, 121)     /* %1 files done, %2 files selected, %3 percentage text */            \
    X(SearchElapsedText, 122)    /* %1 elapsed time */                                                 \
    X(SearchRemainingText, 123)  /* %1 remaining time */                                               \
    X(NoMusicSelectedMessage, 124)                                                                     \
    X(NoIdentifyServiceMessage, 3747) /* %1 the options page that holds the service address */      \
    X(CoverNotStoredText, 3760)  /* %1 file path, %2 reason */                                         \
    X(SearchFoundText, 3761)     /* %1 file path, %2 title, %3 artist */                               \
    X(SearchNotFoundText, 3762)  /* %1 file path */                                                    \
    X(SearchFailedText, 3763)    /* %1 file path, %2 reason */                                         \
    X(SearchSummaryText, 3764)   /* %1 found, %2 not in the catalogue, %3 failed */                    \
    X(SearchStoppedText, 3765)   /* %1 reason the service cannot be used */                            \
    /* Options dialog */                                                                               \
    X(OptionsFormCaption, 41)                                                                          \
    X(MinimizationCaption, 45)                                                                         \
    X(MinimizationTray, 46)                                                                            \
    X(MinimizationTaskbar, 47)                                                                         \
    X(MinimizationTrayAndTaskbar, 48)                                                                  \
    X(InternetPageCaption, 52)                                                                         \
    X(InternalPlayerCaption, 64) /* caption and hint of the four player choices */                     \
    X(WinampPlayerCaption, 65)                                                                         \
    X(SystemPlayerCaption, 66)                                                                         \
    X(UserPlayerCaption, 67)                                                                           \
    X(PathToWinampLabel, 68)                                                                           \
    X(PlayFileWithCaption, 69)                                                                         \
    X(PathToWinampHint, 70)      /* also the title of the folder dialog */                             \
    X(ProgramsFilterName, 71)    /* followed by the program file pattern */                            \
    X(PlayerPageCaption, 72)                                                                           \
    X(PathToUserPlayerLabel, 73)                                                                       \
    X(PathToUserPlayerHint, 74)                                                                        \
    X(UserPlayerDescription1, 75) /* 75, 76 and 77 are joined by line breaks */                        \
    X(UserPlayerDescription2, 76)                                                                      \
    X(UserPlayerDescription3, 77) /* %1 an example command of the platform */                         \
    X(GeneralPageCaption, 78)                                                                          \
    X(ShowHintsCaption, 108)                                                                           \
    X(ShowHintsHint, 109)                                                                              \
    X(GeneratorTypeLabel, 110)                                                                         \
    X(GeneratorEchoPrint, 111)                                                                         \
    X(GeneratorEnmfp, 112)                                                                             \
    X(ProxyGroupCaption, 113)                                                                          \
    X(UseProxyCaption, 114)                                                                            \
    X(ProxyServerLabel, 115)                                                                           \
    X(ProxyPortLabel, 116)                                                                             \
    X(ProxyUserLabel, 117)                                                                             \
    X(ProxyPasswordLabel, 118)                                                                         \
    X(TimeoutLabel, 119)                                                                               \
    X(TimeoutHint, 120)                                                                                \
    X(InterfacePageCaption, 127)                                                                       \
    X(ColorsGroupCaption, 128)                                                                         \
    X(WithoutTagsColorLabel, 129)                                                                      \
    X(WithTagsColorLabel, 130)                                                                         \
    X(WithTagsColorHint, 131)                                                                          \
    X(WithoutTagsColorHint, 132)                                                                       \
    X(DownloadImagesCaption, 133)                                                                      \
    X(TagEncodingLabel, 144)                                                                           \
    X(TagEncodingHint, 145)                                                                            \
    X(OptionsOkCaption, 1012)                                                                          \
    X(OptionsOkHint, 1013)                                                                             \
    X(TagEncodingAnsi, 1014)                                                                           \
    X(TagEncodingUnicode, 1015)                                                                        \
    X(UseProxyHint, 1016)                                                                              \
    X(ProxyServerHint, 1017)                                                                           \
    X(ProxyPortHint, 1018)                                                                             \
    X(ProxyUserHint, 1019)                                                                             \
    X(ProxyPasswordHint, 1020)                                                                         \
    X(GeneratorTypeHint, 1021)                                                                         \
    X(MinimizationHint, 1022)                                                                          \
    X(DownloadImagesHint, 1043) /* 134 is the Show Picture caption */                                  \
    X(OptionsCancelCaption, 1044)                                                                      \
    X(ColorCustomItem, 1047)                                                                           \
    X(ColorDefaultItem, 1048)                                                                          \
    /* About window */                                                                                 \
    X(AboutFormCaption, 14)                                                                            \
    X(AboutDescription, 161)                                                                           \
    X(AboutCloseCaption, 162)                                                                          \
    /* Main window: panel buttons, dialogs, messages; About window */                                  \
    X(AboutVersionLabel, 3800)    /* %1 version, %2 build text */                                      \
    X(AboutLibrariesLabel, 3801)                                                                       \
    X(AboutLicenceLabel, 3802)                                                                         \
    X(AboutLicenceText, 3803)                                                                          \
    X(AboutHelpLink, 3804)                                                                             \
    X(NewPictureCaption, 3810)                                                                         \
    X(DeletePictureCaption, 3811)                                                                      \
    X(SavePictureCaption, 3812)                                                                        \
    X(PrevPictureCaption, 3813)                                                                        \
    X(NextPictureCaption, 3814)                                                                        \
    X(OpenLyricsCaption, 3815)                                                                         \
    X(SaveLyricsCaption, 3816)                                                                         \
    X(CutLyricsCaption, 3817)                                                                          \
    X(CopyLyricsCaption, 3818)                                                                         \
    X(PasteLyricsCaption, 3819)                                                                        \
    X(VolumeCaption, 3820)                                                                             \
    X(OpenPictureTitle, 3830)                                                                          \
    X(SavePictureTitle, 3831)                                                                          \
    X(OpenLyricsTitle, 3832)                                                                           \
    X(SaveLyricsTitle, 3833)                                                                           \
    X(PicturesFilterName, 3834)   /* followed by the picture patterns */                               \
    X(NotAPictureMessage, 3840)   /* %1 file path */                                                   \
    X(LyricsUnreadableMessage, 3841) /* %1 file path */                                                \
    X(PictureNotWrittenText, 3842) /* %1 file path */                                                  \
    X(LyricsNotWrittenText, 3843) /* %1 file path */                                                   \
    X(SaveFailedText, 3844)       /* %1 file name, %2 reason */                                        \
    X(SavingText, 3845)           /* %1 file name */                                                   \
    X(PictureWrittenText, 3846)   /* %1 file path */                                                   \
    X(LyricsWrittenText, 3847)    /* %1 file path */                                                   \
    X(HelpMissingMessage, 3848)   /* %1 file path */                                                   \
    /* Promotional window shown at closing */                                                          \
    X(PromoFormCaption, 164)                                                                           \
    X(PromoShowAgainCaption, 200)                                                                      \
    X(PromoThanksText, 211)                                                                            \
    X(PromoOtherProgramsText, 220)                                                                     \
    X(PromoVisitSiteCaption, 270)                                                                      \
    X(PromoCloseCaption, 280)                                                                          \
    /* Version check: its texts, check periods and the news */                                         \
    X(UpdInternetFailed, 79)                                                                           \
    X(UpdCantCheckLastVersion, 80)                                                                     \
    X(UpdHaveLatestVersion, 81)                                                                        \
    X(UpdHaveOldVersion, 82)                                                                           \
    X(UpdHaveNewInternalBuild, 83)                                                                     \
    X(UpdUpdateInProgress, 84)                                                                         \
    X(UpdCantWriteToRegistry, 85)                                                                      \
    X(UpdVersionFileParsingError, 86)                                                                  \
    X(UpdVersionFileIncorrect, 87)                                                                     \
    X(UpdUnknownError, 88)                                                                             \
    X(UpdFormCaption, 89)                                                                              \
    X(UpdLabelProgramName, 90)                                                                         \
    X(UpdLabelInstalledVersion, 91)                                                                    \
    X(UpdLabelLatestVersion, 92)                                                                       \
    X(UpdButtonVisitWebSite, 93)                                                                       \
    X(UpdButtonOk, 94)                                                                                 \
    X(UpdButtonDownloadNewVersion, 95)                                                                 \
    X(UpdButtonCheckNewVersion, 96)                                                                    \
    X(UpdLabelCheckForNewVersion, 97)                                                                  \
    X(UpdLabelLastCheckedData, 98)                                                                     \
    X(UpdLabelReasonsForUpdate, 99)                                                                    \
    X(UpdLabelProgramHistory, 105)                                                                     \
    X(UpdButtonAdditionalInfoCaption, 3727)                                                            \
    X(UpdButtonRemoveNewsCaption, 3729)                                                                \
    X(UpdPeriodEveryDay, 100)                                                                          \
    X(UpdPeriodEvery3Days, 101)                                                                        \
    X(UpdPeriodEveryWeek, 102)                                                                         \
    X(UpdPeriodEvery2Weeks, 103)                                                                       \
    X(UpdPeriodEveryMonth, 104)                                                                        \
    X(MessagesMenuCaption, 3726)                                                                       \
    X(NewsLoadingText, 3728)                                                                           \
    X(UpdNoUpdateAddress, 3748)                                                                        \
    /* Options dialog: identification service, picture format, remote player */                       \
    X(IdentifyGroupCaption, 3740)                                                                      \
    X(IdentifyHostLabel, 3741)                                                                         \
    X(IdentifyHostHint, 3742)                                                                          \
    X(IdentifyKeyLabel, 3743)                                                                          \
    X(IdentifyKeyHint, 3744)                                                                           \
    X(KeepPictureFormatCaption, 3745)                                                                  \
    X(KeepPictureFormatHint, 3746)                                                                     \
    X(RemotePlayerCaption, 3749)  /* the Winamp choice where MPRIS players stand for it */             \
    X(RemotePlayerHint, 3750)                                                                          \
    X(PathToRemotePlayerLabel, 3751)                                                                   \
    X(PathToRemotePlayerHint, 3752) /* also the title of its file dialog */                          \
    /* Window texts: locale, build date, help, dialogs' filters, messages */                         \
    X(LocaleName, 3860)           /* the locale dates are written in, e.g. de_DE */                \
    X(BuildDateText, 3861)        /* %1 build date */                                              \
    X(LanguageMenuCaption, 3862)                                                                   \
    X(MainToolbarName, 3863)                                                                       \
    X(AllFilesFilterName, 3864)   /* followed by the pattern of all files */                       \
    X(BitmapFilterName, 3865)                                                                      \
    X(TextFilesFilterName, 3866)                                                                   \
    X(RichTextFilterName, 3867)                                                                    \
    X(NoBrowserMessage, 3868)     /* %1 address */                                                 \
    X(SettingsUnreadableMessage, 3869) /* the reason follows on its own lines */                  \
    X(PlayFailedText, 3870)       /* %1 file path, %2 reason */                                    \
    X(PlayerNoOutputDevice, 3871)                                                                  \
    X(PlayerOutputCannotPlay, 3872)                                                                \
    X(PlayerNoProgramOpens, 3873)                                                                  \
    X(PlayerNotSet, 3874)                                                                          \
    X(PlayerCannotStart, 3875)    /* %1 program */                                                 \
    X(CoverTooLarge, 3876)                                                                         \
    X(CoverServerStatus, 3877)    /* %1 HTTP status */                                             \
    X(CoverNotFetched, 3878)      /* %1 the network's reason */                                    \
    X(CoverNotAPicture, 3879)                                                                      \
    X(EditCellCaption, 3881)                                                                       \
    X(EditCellHint, 3882)                                                                          \
    /* Colour names of the colour lists, in the lists' order */                                    \
    X(ColorNameFirst, 3890)                                                                        \
    X(ColorNameLast, 3914)                                                                         \
    /* Options dialog: ID3v2 version of new tags */                                                   \
    X(Id3v2VersionLabel, 3920)                                                                         \
    X(Id3v2VersionHint, 3921)                                                                          \
    X(Id3v2Version23, 3922)                                                                            \
    X(Id3v2Version24, 3923)                                                                            \
    /* Batch work: the tag panel, its saves, pattern dialogs, undo, export */                       \
    X(TagPanelCaption, 3600)                                                                           \
    X(TagPanelKeepText, 3601)     /* shown in a field whose values differ */                         \
    X(TagPanelKeepHint, 3602)                                                                          \
    X(TagPanelCountText, 3603)    /* %1 number of selected files */                                  \
    X(TagPanelUrlLabel, 3604)                                                                          \
    X(ShowTagPanelCaption, 3605)                                                                       \
    X(ShowTagPanelHint, 3606)                                                                          \
    X(BatchProgressCaption, 3607)                                                                      \
    X(BatchFileText, 3608)        /* %1 files done, %2 files in all, %3 file path */                 \
    X(BatchFailuresTitle, 3609)                                                                        \
    X(BatchFailuresText, 3610)    /* %1 files not saved, %2 files in all */                          \
    X(BatchStoppedText, 3611)     /* %1 files saved, %2 files in all */                              \
    X(BatchDoneText, 3612)        /* %1 files saved */                                               \
    X(BatchRowGoneText, 3613)                                                                          \
    X(EditMenuCaption, 3614)                                                                           \
    X(ToolsMenuCaption, 3615)                                                                          \
    X(UndoCaption, 3616)                                                                               \
    X(UndoHint, 3617)                                                                                  \
    X(UndoNothingText, 3618)                                                                           \
    X(UndoRefusedText, 3619)                                                                           \
    X(UndoDoneText, 3620)         /* %1 files restored, %2 the batch's name */                       \
    X(TagsFromNamesCaption, 3621)                                                                      \
    X(TagsFromNamesHint, 3622)                                                                         \
    X(RenameFilesCaption, 3623)                                                                        \
    X(RenameFilesHint, 3624)                                                                           \
    X(CaseConversionCaption, 3625)                                                                     \
    X(CaseConversionHint, 3626)                                                                        \
    X(FindReplaceCaption, 3627)                                                                        \
    X(FindReplaceHint, 3628)                                                                           \
    X(NumberTracksCaption, 3629)                                                                       \
    X(NumberTracksHint, 3630)                                                                          \
    X(ExportCsvCaption, 3631)                                                                          \
    X(ExportCsvHint, 3632)                                                                             \
    X(ExportM3uCaption, 3633)                                                                          \
    X(ExportM3uHint, 3634)                                                                             \
    X(PreviewFileColumn, 3635)                                                                         \
    X(PreviewFieldColumn, 3636)                                                                        \
    X(PreviewOldColumn, 3637)                                                                          \
    X(PreviewNewColumn, 3638)                                                                          \
    X(PreviewProblemColumn, 3639)                                                                      \
    X(PatternLabel, 3640)                                                                              \
    X(PatternHint, 3641)                                                                               \
    X(FieldsLabel, 3642)                                                                               \
    X(CaseModeLabel, 3643)                                                                             \
    X(CaseTitleText, 3644)                                                                             \
    X(CaseUpperText, 3645)                                                                             \
    X(CaseLowerText, 3646)                                                                             \
    X(FindLabel, 3647)                                                                                 \
    X(ReplaceLabel, 3648)                                                                              \
    X(MatchCaseCaption, 3649)                                                                          \
    X(FirstNumberLabel, 3650)                                                                          \
    X(PreviewApplyCaption, 3652)                                                                       \
    X(PreviewCancelCaption, 3653)                                                                      \
    X(PreviewCountText, 3654)     /* %1 number of changes */                                         \
    X(PreviewProblemsText, 3655)                                                                       \
    X(PreviewNothingText, 3656)                                                                        \
    X(CsvFilterName, 3657)                                                                             \
    X(M3uFilterName, 3658)                                                                             \
    X(ExportDoneText, 3659)       /* %1 rows, %2 file path */                                        \
    X(ExportFailedText, 3660)     /* %1 file path, %2 reason */                                      \
    X(RenameDoneText, 3661)       /* %1 files renamed */                                             \
    X(CloseCaption, 3662)                                                                              \
    X(BatchBusyText, 3663)                                                                             \
    X(NoRowsSelectedText, 3664)                                                                        \
    X(PreviewUnchangedText, 3665)                                                                      \
    /* The same texts when the count is one */                                                         \
    X(TagPanelCountOneText, 3666)                                                                      \
    X(BatchDoneOneText, 3667)                                                                          \
    X(UndoDoneOneText, 3668)                                                                           \
    X(PreviewCountOneText, 3669)                                                                       \
    X(RenameDoneOneText, 3670)                                                                         \
    X(ExportDoneOneText, 3671)                                                                         \
    /* Picture panel: which picture is shown, its type and size */                                    \
    X(PicturePositionText, 3924) /* %1 the picture's number, %2 the count */                         \
    X(PictureSizeText, 3925)     /* %1 width, %2 height in pixels */                                   \
    X(PictureTypeFirst, 3930)    /* 3930 to 3950: the ID3v2 picture types 0 to 20 */

namespace LangIndex {

// X(PlayCaption, 23) becomes "PlayCaption = 23,". The comma is part of this macro because the list
// has no separators of its own, and an enum allows the one left after the last entry. Backslashes
// join the lines of the list into one logical line, which is why its notes are block comments: a
// double-slash note would swallow every entry after it. Each line but the last needs its
// backslash, so an entry added at the end needs one put on the line before it.
#define VELMORA_LANG_ENUM(name, index) name = index,
// An unscoped enum with int as its type, so the constants convert to int without a cast and can be
// added to. For runs this gives the number directly: the third check period is 100 + 2 = 102, and
// ID3v2 picture type 20 is 3930 + 20 = 3950. List columns do not form such a run: column 2 is
// ColumnAuthor, 56, and column 3 is ColumnAlbum, 55, so they go through ColumnCaptions. A repeated
// name fails to compile, but a repeated number does not: both names would then read the same text.
enum : int { VELMORA_LANGUAGE_ENTRIES(VELMORA_LANG_ENUM) };
#undef VELMORA_LANG_ENUM

// The first entry of the five check-period captions, in the order of the
// version-check component's period list.
constexpr int FirstCheckPeriod = UpdPeriodEveryDay;

// The caption entry of each list column, by column index.
constexpr int ColumnCaptions[15] = {ColumnFileName,  ColumnTitle,    ColumnAuthor,   ColumnAlbum,
                                    ColumnNumber,    ColumnGenre,    ColumnYear,     ColumnDuration,
                                    ColumnFileSize,  ColumnBitrate,  ColumnFrequency, ColumnAlbumArtist,
                                    ColumnDisc,      ColumnComposer, ColumnComment};

} // namespace LangIndex

// A plain aggregate without constructors, so the array below can be filled from braces at compile
// time. The order of the fields matters, because the row macro writes the number first and the
// name second. The type and the array stand outside the LangIndex namespace, so they are used
// without that prefix, unlike the constants.
struct TLangIndexName {
    // The same value as the constant of that name, so it can be compared with LangIndex constants
    // directly. It is not the row's position: the first two rows hold 4 and 6. Gaps in the
    // numbers, such as 5 and 7, are normal and mean only that no entry is named for them.
    int Index;
    // The identifier exactly as spelled in the list, without the namespace, for example
    // "PlayCaption" for 23. It is not the text shown to the user and does not change with the
    // language. Renaming an entry changes this string too, so code that compares it with a
    // written-out name has to follow. It points to a string literal, which lives as long as the
    // program and must not be freed.
    const char *Name;
};

// Every entry the program reads, with its name.
#define VELMORA_LANG_ROW(name, index) {index, #name},
// Rows keep the order of the list, which is grouped by window and not sorted: 1029 is followed by
// 53. A search by number must therefore scan, as a binary search would miss rows. The length comes
// from the entries and there is no end marker, so walk it with a range-based for. Runs named only
// by their ends have no rows in between: of the 25 colour names there are rows for 3890 and 3914,
// and of the 21 picture types only for 3930. Being inline, it is one array shared by every source
// file that includes the header.
inline constexpr TLangIndexName LangIndexList[] = {VELMORA_LANGUAGE_ENTRIES(VELMORA_LANG_ROW)};
#undef VELMORA_LANG_ROW
