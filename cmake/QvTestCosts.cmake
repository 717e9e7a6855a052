# Included by ctest in every test folder, after the folder's tests are listed:
# the tests that take seconds start first, so that `ctest -j` does not end on
# one of them while the other cores idle. A fresh clone has no timing history
# of its own (Testing/Temporary/CTestCostData.txt), and ctest otherwise starts
# the tests in the order they were listed. A name not among the folder's
# tests is passed over.
#
# Seconds of each on two cores in the sanitizer build; only the order matters.
# A test that grows slow belongs here; one that is gone or fast may stay
# until the list is measured again.
set(qv_test_costs
  "ResampleReference.VectorFormsOnEveryTargetMatchTheModel" 31
  "DecompLBSTest.EncodedDataRoundTripsInRandomChunksAndKeepsToOneWindow" 18
  "FixtureRepliesTest.WaveletFramesDecodeToTheStoredPixels" 13
  "StudyPumpTest.MissingSecondPartIsTheOnlyRequest" 11
  "StudyPumpTest.RedirectedStudyMovesItsCacheKey" 11
  "DicomObjectPumpTest.ForegroundRequestTakesOverTheRunningPrefetch" 11
  "StudyPumpTest.CutReplyIsResumedWithoutRepeatingPieces" 11
  "InflateTargetTest.AnyChunkingGivesTheSameBytesInBoundedBlocks" 11
  "Parts/DocumentTransfersTest.LaunchTextOpensTheSampleStudyAndASecondOpenReplaysIt/OnePart" 11
  "StudyPumpTest.BrokenLastAttemptLeavesNoStreamInTheCache" 10
  "FixtureRepliesOnePart.WithoutTwoPartsTheFirstPartIsTheWholeStudy" 10
  "Parts/DocumentTransfersTest.LaunchTextOpensTheSampleStudyAndASecondOpenReplaysIt/TwoParts" 10
  "DicomObjectPumpTest.SampleStudyObjectByObjectGivesTheDirectModelAndASecondOpenReadsNothing" 10
  "Forms/StudyStreamFormsTest.SampleStudyGivesTheModelAndPixelsOfADirectImport/ZlibOnePart" 10
  "Parts/StudyImportPartsTest.SampleStudyGivesTheModelOfADirectImportAndReplaysWithoutARequest/OnePart" 9
  "StudyPumpTest.TwoPartsArriveWholeAndASecondOpenAsksForNothing" 9
  "StudyPumpTest.OnePartStudyAndItsReplay" 9
  "StudyImportTest.ThumbnailsAreDecodedIntoTheirCacheObjects" 9
  "Forms/StudyStreamFormsTest.SampleStudyGivesTheModelAndPixelsOfADirectImport/LzsTwoParts" 8
  "Parts/StudyImportPartsTest.SampleStudyGivesTheModelOfADirectImportAndReplaysWithoutARequest/TwoParts" 8
  "Forms/StudyStreamFormsTest.SampleStudyGivesTheModelAndPixelsOfADirectImport/ZlibTwoParts" 8
  "ReadTaskReplies.ContradictorySizesAreRefused" 7
  "Forms/StudyStreamFormsTest.SampleStudyGivesTheModelAndPixelsOfADirectImport/LzsOnePart" 7
  "Parts/DocumentTransfersTest.ClosingWhileTheStudyLoadsLeavesNoPump/OnePart" 7
  "StudyPumpTest.LostSessionSignsInAndReadsThePartAgain" 7
  "Parts/DocumentTransfersTest.ClosingWhileTheStudyLoadsLeavesNoPump/TwoParts" 7
  "ImportedPixelsTest.EveryImageRecordHoldsThePixelsDcmtkDecodesFromItsFile" 6
  "StreamSchedulerTest.OutOfOrderStaleAndSlowBlocksStillGiveTheWholeFrame" 5
  "FixtureRepliesTest.StudyInOnePartOrTwoCarriesEveryObjectOnceWithThumbnails" 5
  "DicomObjectPumpTest.ImportAndTransferShareOneCount" 5
  "Forms/StudyStreamFormsTest.SampleStudyGivesTheModelAndPixelsOfADirectImport/PlainTwoParts" 5
  "StudyPumpTest.CancelMidTransferLeavesNoPumpOrTask" 5
  "ShellTest.MonitorSetsGiveOrderMasterDpiUnitAndFrameRectangles" 5
  "StudyStreamReaderTest.SampleObjectsArriveExactlyAsEncoded" 5
  "Forms/StudyStreamFormsTest.SampleStudyGivesTheModelAndPixelsOfADirectImport/PlainOnePart" 5
  "ReadTaskReplies.RedirectsAreBoundedAndOnlyToTheWeb" 4
  "DocumentTest.SampleStudyOpensFromALaunchFileAndClosesWithNothingLeft" 4
  "QVAppTest.SaveSettingsWritesTheProfileAndUploadsOnlyOnChange" 4
  "ImportTest.SampleStudyBecomesOneStudyWithItsSeriesAndThePresentationStateGroup" 4
  "LaunchTextHelpers.ManyBlocksEvaluateInLinearTime" 4
  "ImportedPixelsTest.SkinLineOfASampleMammogramFindsTheBreast" 3
  "ImportedPixelsTest.AutomaticWindowOfASliceIsTakenFromItsPixels" 3
  "ImportedPixelsTest.MammogramGroupBoundsCoverEveryViewAndGiveItsAspect" 3
  "FixtureTls.CertificateFaultsAreAskedAboutAndTransfersFollowTheAnswer" 3
  "ImportedPixelsTest.ProcessedCopyOfASampleMammogramFiltersItsPixels" 3
  "DicomObjectPumpTest.LostSessionSignsInAgainAndNoRightsFails" 3
  "MainFrameTest.GridViewsShowTheirMonitorsPageBelowTheTabStrip" 3
  "ImagePumpTest.LostSessionSignsInAndTheFrameStillArrives" 3
  "ImportPixelsThreads.EveryImageGetsItsFrameAndClosingLetsThemAllGo" 3
  "RefreshDocPumpTest.OtherSessionKeywordPromptsToRefreshTheStudy" 3
  "ImagePumpTest.WaveletFrameIsDecodedStageByStage" 3
  "QVAppTest.HandOverFailsWhenTheHolderDoesNotAnswer" 2
  "ImagePumpTest.WaveletFrameOutOfSightComesWhole" 2
  "RequestEngineTest.PrefetchServerProbe" 2
  "RequestEngineTest.CookieVariants" 2
  "ImportedPixelsTest.FramesOfTheWrongSizeGiveNoPixelObject" 2
  "X11HostileClientTest.GarbageFromOtherClientsIsRefusedAndTheViewerCarriesOn" 2
  "StudyOpenInfoPumpTest.LostSessionSignsInAgainBeforeAnythingIsPosted" 2
  "ToolbarWidgetsTest.TheDefaultToolbarsDockOnTwoMonitorsWithIconsAndWorkingMenus" 2
  "SecondStart.HandsItsLaunchFileToTheRunningViewer" 2
  "ImagePumpTest.PackageFramesNeedNoRequest" 2
)
list(LENGTH qv_test_costs qv_count)
math(EXPR qv_last "${qv_count} - 1")
foreach(qv_at RANGE 0 ${qv_last} 2)
  math(EXPR qv_next "${qv_at} + 1")
  list(GET qv_test_costs ${qv_at} qv_name)
  list(GET qv_test_costs ${qv_next} qv_cost)
  set_tests_properties("${qv_name}" PROPERTIES COST ${qv_cost})
endforeach()
