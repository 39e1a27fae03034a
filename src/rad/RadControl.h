// RadControl: the solver settings of one run with their defaults, the ray counter, the
// back pointer to the method being run, and access to the user's quit and pause requests.
#pragma once

#include <atomic>
#include <cstdint>

struct SolutionControl;
class RadMethod;

class RadControl {
public:
    // Refinement schedules of the hierarchical method.
    static constexpr int kScheduleTwoStage = 0;
    static constexpr int kScheduleInterleaved = 1;
    static constexpr int kScheduleScheduled = 2;
    // Element bases; only Haar is supported.
    static constexpr int kBasisNone = 0;
    static constexpr int kBasisHaar = 1;
    // Method selector.
    static constexpr int kMethodHierarchical = 0;
    static constexpr int kMethodProgressive = 1;

    RadControl() = default;
    RadControl(const RadControl&) = delete;
    RadControl& operator=(const RadControl&) = delete;

    // The one settings object of the run. The run driver owns it and installs it here;
    // until one is installed (or after it was released) a built-in object with the
    // defaults answers, so that no reader ever follows a null pointer.
    static RadControl& Instance();
    static void SetInstance(RadControl* control);

    // Turns the scene's solution options into solver settings, clamping each to its range.
    // Always succeeds.
    bool SetOptions(const SolutionControl& options);

    // Upper bounds that keep a hostile scene description from asking for unbounded meshes:
    // patches per unit length, and final-gather levels (each level quadruples the leaves).
    static constexpr double kMaxSubdivisions = 256.0;
    static constexpr std::int32_t kMaxBestLevels = 6;

    // The user's quit and pause requests, written by the front end's thread.
    static bool QuitRequest();
    static bool PauseRequest();
    static void SetQuitRequest(bool value);
    static void SetPauseRequest(bool value);

    // One ray cast through the visibility engine (from any thread).
    void CountRay() { rayCounter.fetch_add(1, std::memory_order_relaxed); }
    // The ray counter as the status display shows it (saturated to 32 bits).
    std::int32_t RaysForDisplay() const;

    // --- run state ---
    RadMethod* currentMethod = nullptr;   // set by the RadMethod constructor
    std::int32_t currentStage = 0;        // last step number passed to SetStage
    std::int32_t polygonTotal = 0;        // the scene's polygon total, stored by SetScene
    std::int32_t furtherCounter = 0;
    std::atomic<std::int64_t> rayCounter{0};  // rays cast; reset at the start of a solve

    // --- refinement state of the solve (reset by HRLink::ResetLinkCounters at its start) ---
    static constexpr std::int32_t kDefaultLinkLimit = 4'000'000;
    std::atomic<std::int32_t> linkCounter{0};          // links created by refinement
    std::atomic<std::int32_t> linkCounterAtUpdate{0};  // linkCounter at the last screen update
    std::atomic<bool> refinementStopped{false};        // a step asked to stop, or the limit was hit
    std::atomic<bool> linkLimitReached{false};         // the limit was hit
    std::int32_t linkLimit = kDefaultLinkLimit;        // links a solve may create

    // --- hierarchical method ---
    std::int32_t schedule = kScheduleScheduled;
    std::int32_t basis = kBasisHaar;
    std::int32_t depthBudget = 4;         // levels a link may be split in one refinement
    std::int32_t scheduledIterations = 3;
    std::int32_t bestLevels = 0;          // extra final-gather levels below each leaf
    double errorDivisor = 1.0;            // kFError /= it after each outer iteration; scales each shot
    bool useRadiosityWeightedError = true;
    bool clustering = true;
    // The cluster rules of the hierarchical method. The classic rules halve a cluster's box
    // along all three sides; the bounded rules (the default) halve a flat box only along its
    // long sides, so that no cluster holds hundreds of elements directly and the number of
    // links grows with the scene instead of with its square.
    static constexpr std::int32_t kClusterRulesClassic = 0;
    static constexpr std::int32_t kClusterRulesBounded = 1;
    std::int32_t clusterRules = kClusterRulesBounded;
    bool reinitScheduledPasses = false;   // radiosity := emission before later scheduled passes
    bool finalGatherStage = true;         // set when the final gather is due (or the time is up)
    bool finalGather = true;              // the final-gather switch
    bool balancing = true;                // keep neighbouring leaves within one level
    bool tJunctionFree = true;            // output leaves as T-junction-free polygons

    // --- links, form factors, visibility ---
    std::int32_t visibilityMode = 3;      // 0 none, 1 one ray, 2 source points to centre, 3 paired rays
    std::int32_t formFactorMode = 1;      // from quad_level
    double kFError = 0.01;                // oracle threshold
    double kAError = 0.000001;            // smallest splittable area
    double exactFormFactorThreshold = 0.05;
    double error = 0.01;                  // convergence threshold of the gather loop
    double visError = 0.1;                // oracle factor for partly visible links
    double minVisibilityArea = 0.00001;   // receivers up to this area inherit visibility
    double areaRatio = 1.0;               // decides which end of a link is split
    bool skipVisibility = false;
    bool sampledTransport = true;
    bool cornerSampling = false;
    bool rotateJitterSets = true;         // each pair of elements its own jittered set
    std::int32_t jitterSet = 0;           // the set of every pair when rotation is off
    bool clusterPoints = true;            // move cluster sample points to the box exit
    bool useGrid = true;                  // build a visibility engine (without one nothing is blocked)
    // Visibility engine: Embree when the build has it, unless the grid is asked for.
    static constexpr int kEngineDefault = 0;
    static constexpr int kEngineGrid = 1;
    static constexpr int kEngineEmbree = 2;
    std::int32_t visibilityEngine = kEngineDefault;
    // Threads of the parallel solver loops; 0 or less means every core.
    std::int32_t threads = 0;

    // --- meshing ---
    std::int32_t gridJitter = 0;          // 0 regular, 1 random density, 2 graded steps
    double patchSubdivisions = 2.0;
    double elementSubdivisions = 2.0;
    bool interpolateColors = false;       // leaf colours interpolated from the corners
    double oppositeOffset = 0.0001;       // distance of a generated back side, 0..1
    double sceneScale = 1.0;              // copied from the scene by SetScene

    // --- progressive method ---
    std::int32_t methodSelector = kMethodHierarchical;
    std::int32_t iterationCap = -1;       // no cap when 0 or less
    bool expand = true;                   // receivers replaced by their final polygons
    bool ambient = false;                 // add the ambient term
    bool hierElements = true;             // HierElem when set, HierGrid when clear

    // --- time ---
    double checkInterval = 0.5;           // seconds between time-limit checkpoints
    double timeLimit = 7200.0;            // seconds, at least 100

    // Stored with their defaults; nothing reads them.
    std::int32_t setting4 = 1;
    double spareReal1 = 1.0;
    double spareReal2 = 1.0;
};
