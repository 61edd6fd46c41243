# The longest tests, with their seconds in the slower of the plain and the
# ThreadSanitizer pass of a fresh clone's scripts/test on two loaded cores:
# CTest starts the most costly first, so that a long one does not start last
# and leave the other core idle. After one run CTest keeps its own timings
# (Testing/Temporary); these matter for a fresh clone, as CI's. A renamed
# test just loses its place.
set(MOWRA_TEST_COSTS
  GameE2E.ALevelOneMatchPlaysOutAsTheRulesAndTheSearchSay=85
  OnlineE2E.TwoPlayersPlayAWholeGameAndBothSeeTheSameResult=83
  GameE2E.UndoAndTheLowerPartOfEachPitDoWhatThePlayerTapped=62
  OnlineE2E.AGameAgainstTheServersComputerPartnerIsPlayedToItsEnd=49
  GameE2E.TheTutorialPlayedByTapsEndsTenToEightAlsoAfterAnUndoOfAComputerMove=47
  Solver.NewGameOfThreeSeedsMatchesThePlainMinimax=42
  WindowStart.AWindowEveryTimeUnderAFreshXvfb=32
  EndgameBuilder.AWholeTableChangesNoValueTheSolverGives=30
  SolverThreads.ThreeThreadsAnalyseMiddleGamesAsOneDoes=29
  OnlineE2E.WhilePairingTheCountShowsAndAPartnerWhoLeavesIsShownToTheOther=16
  ClusterChaos.AComputerTurnLeftByAKilledProcessIsTakenOver=16
  OnlineE2E.APlayerTheServerForgotInAGameSeesPartnerLeft=15
  Startup.OptionsAndSettingsAreAnsweredOrRefusedByName=15
  Startup.ALockstepRunGivesTheSameShotsOnAnIdleAndALoadedMachine=14
  Startup.TheLoadingFrameIsTheSameInEveryLockstepRun=14
  GameE2E.TheResultScreenEndsOnLeftRightOrActionAlone=12
  OnlineE2E.APlayerTheServerForgotWhilePairingSeesNoGame=11
  GameE2E.ExitLeavesOnlinePlayWhileTheServerNeverAnswers=11
  OnlineE2E.AStoppedServerIsShownAsARefusalAfterTheFirstTick=10
  GameE2E.AnExtraTurnBlinksTheStoreAndUndoStopsTheComputersMove=10
  ClusterChaos.ARedisRestartLosesNoAcceptedMove=10
  Passes.EveryPressIsSeenDownInAPassWhateverItsLength=10
  ClusterChaos.AProcessKilledEveryFewSecondsLosesNoGame=10
  EndgameBuilder.ValuesMatchThePlainMinimax=9
)

# Tests whose point needs a rate of work (a flood must be fast enough to
# show anything) take two of CTest's job slots: scripts/test runs twice as
# many tests as cores, and beside three others on a loaded instrumented
# build such a flood came out too slow (928 requests in 3 s, 1200 wanted).
# Each entry names the start of a test's name.
set(MOWRA_TEST_PROCESSORS
  Stores/OnEachStore.AFloodOfPlayersGrowsTheLogByABoundedAmount/=2
)
