// A table view: rows in sections from a data source, cells with reuse
// identifiers, row heights, selection and reload. The table asks its data
// source when it loads (at its first layout pass or reloadData) and makes
// cells for the rows that are visible in its bounds; cells that leave the
// visible area or are dropped by a reload wait in the reuse queue under their
// identifier.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    bool operator==(const IndexPath&) const = default;
    auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSeparatorStyle { None, SingleLine };

class TableViewCell : public View {
public:
    static std::shared_ptr<TableViewCell> create(TableViewCellStyle style,
                                                 std::optional<std::string> reuseIdentifier);
    TableViewCell(TableViewCellStyle style, std::optional<std::string> reuseIdentifier);

    TableViewCellStyle style() const { return style_; }
    const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::optional<std::string> identifier) { reuseIdentifier_ = std::move(identifier); }
    // The view that holds the cell's content; it covers the cell.
    const ViewRef& contentView() const { return contentView_; }
    // The text label of the built-in styles (made on first use, inside the
    // content view).
    std::shared_ptr<Label> textLabel();
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    // Called before a cell is handed out again by the reuse queue.
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    std::string typeName() const override { return "TableViewCell"; }
    std::string renderAttributes() const override;

private:
    TableViewCellStyle style_;
    std::optional<std::string> reuseIdentifier_;
    ViewRef contentView_;
    std::shared_ptr<Label> textLabel_;
    bool selected_ = false;
    bool highlighted_ = false;
};

using TableViewCellRef = std::shared_ptr<TableViewCell>;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRowsInSection(TableView& table, int section) = 0;
    virtual TableViewCellRef cellForRowAtIndexPath(TableView& table, IndexPath indexPath) = 0;
    // Nothing: the data source does not answer (one section).
    virtual std::optional<int> numberOfSectionsInTableView(TableView&) { return std::nullopt; }
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Nothing: the table's rowHeight.
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
};

enum class TableViewStyle { Plain, Grouped };

class TableView : public ScrollView {
public:
    static std::shared_ptr<TableView> create(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);

    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<TableViewDataSource>& source);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
    // Also the scroll delegate.
    void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height) { rowHeight_ = height; }
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style) { separatorStyle_ = style; }
    TableViewStyle style() const { return style_; }

    // Ask the data source again: counts, heights and the visible cells.
    void reloadData();
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(int section) const;
    // A waiting cell with this identifier, or null.
    TableViewCellRef dequeueReusableCell(const std::string& identifier);
    // The visible cell of a row, or null.
    TableViewCellRef cellForRowAtIndexPath(IndexPath indexPath) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::vector<TableViewCellRef> visibleCells() const;
    Rect rectForRowAtIndexPath(IndexPath indexPath) const;

    void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated);
    void deselectRowAtIndexPath(IndexPath indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

    // A tap on a cell: select its row and tell the delegate.
    void cellWasTapped(TableViewCell& cell);

    void layoutSubviews() override;
    std::string typeName() const override { return "TableView"; }
    std::string renderAttributes() const override;

protected:
    void contentOffsetDidChange() override;

private:
    void updateVisibleCells();
    void enqueue(const TableViewCellRef& cell);
    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    double rowHeight_ = 44;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    bool loaded_ = false;
    // Row heights per section.
    std::vector<std::vector<double>> sections_;
    std::map<IndexPath, TableViewCellRef> visible_;
    std::map<std::string, std::vector<TableViewCellRef>> reuse_;
    std::optional<IndexPath> selected_;
};

}  // namespace ui
